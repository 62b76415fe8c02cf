// The block editor benchmarks' document.

// 2,000 blocks of every common kind, each about 100 bytes.
export function mixedDocument() {
  const words = "the plan gathers notes from every meeting and keeps the open questions in one place".split(" ");
  const sentence = (i, n) => Array.from({ length: n }, (_, k) => words[(i + k) % words.length]).join(" ");
  const blocks = [];
  for (let i = 0; blocks.length < 2000; i++) {
    blocks.push("## Section " + i + " " + sentence(i, 6));
    blocks.push("A paragraph with **bold**, *italic* and `code`: " + sentence(i, 12) + ".");
    blocks.push("- " + sentence(i, 10) + "\n- [ ] " + sentence(i + 1, 9) + "\n  - " + sentence(i + 2, 8));
    blocks.push("> " + sentence(i, 14));
    blocks.push("1. " + sentence(i, 12) + " [link](https://example.com/" + i + ")");
    blocks.push("```js\nconst value" + i + " = " + i + "; // " + sentence(i, 6) + "\n```");
    blocks.push(sentence(i, 16) + " $x^" + (i % 9) + "$ and more text after the formula.");
  }
  return blocks.join("\n\n");
}
