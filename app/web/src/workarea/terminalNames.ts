// Terminal names: an adjective and an animal, free of the names in use.
export const ADJECTIVES = [
  "sleeping",
  "funny",
  "brave",
  "clever",
  "sleepy",
  "happy",
  "curious",
  "gentle",
  "witty",
  "cosmic",
  "mellow",
  "plucky",
  "snazzy",
  "breezy",
  "cozy",
  "zesty",
  "quiet",
  "sunny",
  "lucky",
  "nimble",
  "jolly",
  "spry",
  "dapper",
  "humble",
];
export const ANIMALS = [
  "goose",
  "whale",
  "otter",
  "fox",
  "panda",
  "heron",
  "lynx",
  "koala",
  "tapir",
  "newt",
  "gecko",
  "raven",
  "moose",
  "wombat",
  "ferret",
  "badger",
  "manatee",
  "puffin",
  "narwhal",
  "quokka",
  "marten",
  "ibex",
  "civet",
  "dingo",
];

const MAX_DRAWS = 50;

// `random` gives numbers in [0, 1), as Math.random does.
export function terminalName(taken: ReadonlySet<string>, random: () => number = Math.random): string {
  const draw = () =>
    ADJECTIVES[Math.floor(random() * ADJECTIVES.length)] + "-" + ANIMALS[Math.floor(random() * ANIMALS.length)];
  const isTaken = (name: string) => taken.has(name) || taken.has(name + ".md");
  for (let i = 0; i < MAX_DRAWS; i++) {
    const name = draw();
    if (!isTaken(name)) return name;
  }
  const base = draw();
  for (let n = 2; ; n++) if (!isTaken(base + "-" + n)) return base + "-" + n;
}
