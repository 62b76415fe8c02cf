// Browser tests of what the places' controls lead to: every visible control
// of the sidebars, the rail and Home against a table of expected effects (a
// control missing from the table, or one that does nothing, fails), and the
// new-space page's life: its placeholder in the list, the question before
// leaving it, the switch into the space it made and a failed switch.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

const LEAVE = "Leave this new space? Your changes will be discarded.";
const DRAFT = "__new-space-draft__";

// Two spaces, "Work" active with a project; window.confirm answers from
// window.__answer and records each question; spaces/create adds a space.
const vault = (extra = "") =>
  placesFake +
  `
  {
    const v = window.__FAKE__.vault;
    v.space("work", "Work", { active: true });
    v.space("garden", "Garden");
    v.add("/vault/spaces/work/library/notes.md");
    v.project("work", "launch", "Launch");
    window.__asked = [];
    window.__answer = false;
    window.confirm = (question) => (window.__asked.push(question), window.__answer);
    window.__FAKE__.set("spaces/create", (p) => {
      const slug = p.name.toLowerCase().replace(/[^a-z0-9]+/g, "-");
      v.space(slug, p.name);
      return { slug };
    });
  }
  ${extra}`;

const collapsed = `localStorage.setItem("tavolen.vq.layout.v1", JSON.stringify({ collapsed: true }));`;

// Where a control may lead. Each is checked in the page after the click.
const effects = {
  view: (name) => ({
    name: "the " + name + " view",
    ready: { home: ".vq-home__greeting", escalation: ".escalations", review: ".vq-review" }[name],
  }),
  newSpace: { name: "the new-space page", ready: "[role=region][aria-label='New space']" },
  settings: { name: "settings", ready: "role=dialog[name='Settings']" },
  menu: { name: "a menu", ready: ".vq-menu" },
  projectInput: { name: "the new-project input", ready: "input[placeholder='project name']" },
  projectOpen: { name: "the project expanded", ready: ".vq-project[data-project=launch] [aria-expanded=true]" },
  tab: (key) => ({ name: "the tab " + key, ready: `.vq-tab[data-key='${key}']` }),
  // The space becomes the active one and the workspace shows.
  space: (slug) => ({
    name: "the space " + slug,
    ready: ".vq-workspace__area",
    holds: (s) =>
      window.__FAKE__.vault.spaces.find((x) => x.active)?.slug === s &&
      !document.querySelector(".vq-home, .escalations, .vq-review"),
    arg: slug,
  }),
  // Home's own entry on Home: the view stays as it is.
  stays: { name: "Home staying", ready: ".vq-home__greeting[data-still]" },
};

// Control (its label, title or text, and the slug of the space it stands
// for) to effect; the first match wins.
const controls = [
  [/^Home$/, (_, surface) => (surface.view === "home" ? effects.stays : effects.view("home"))],
  [/^Escalations( \(\d+\))?$|Blocked on you/, () => effects.view("escalation")],
  [/^Review( \(\d+\))?$|Finished work|^Back office$/, () => effects.view("review")],
  [/^New space$|^New \/ import space$|^Create a space to give Tavolen a place to work\.$/, () => effects.newSpace],
  [/Settings$/, () => effects.settings],
  [/^Actions for |^Sort files$|^Add to library$|^Add to vault$/, () => effects.menu],
  [/^New project$/, () => effects.projectInput],
  [/Launch/, () => effects.projectOpen],
  [/^Overview$/, (slug) => effects.tab("editor:/vault/spaces/" + slug + "/overview.md")],
  [/^Todo$/, (slug) => effects.tab("tracker:" + slug)],
  // A space's button or row (its avatar's initial may lead the name).
  [/^(\S )?(Work|Garden)\b|^Open space overview$/, (slug) => effects.space(slug)],
];

// Each surface: its page setup, how to reach it from Home and the part of
// the page whose controls are listed.
const surfaces = [
  { name: "Home", view: "home", setup: "", enter: null, region: ".vq-home" },
  { name: "Home's rail", view: "home", setup: collapsed, enter: null, region: ".vq-home" },
  {
    name: "the spaces sidebar",
    setup: "",
    enter: ".vq-home__space[data-slug=work]",
    ready: "[data-sidebar=spaces] .vq-space-card",
    region: ".vq-sidebar-frame",
  },
  {
    name: "the workspace rail",
    setup: collapsed,
    enter: ".vq-rail-space[data-slug=work]",
    ready: ".vq-workspace__area",
    region: ".vq-sidebar-frame",
  },
  {
    name: "the vault sidebar",
    setup: `localStorage.setItem("tavolen.spacesSidebar", "false");`,
    enter: ".vq-home__space[data-slug=work]",
    ready: "[data-sidebar=vault]",
    region: ".vq-sidebar-frame",
  },
  {
    name: "the Escalations sidebar",
    view: "escalation",
    setup: "",
    enter: ".vq-home__card >> text=Escalations",
    ready: ".escalations",
    region: ".vq-sidebar-frame",
  },
];

// Marks the visible controls of the region (file trees have their own tests)
// and returns how each is named.
const listControls = (page, region) =>
  page.$$eval(region + " :is(button, [role=button], [title='Open space overview'])", (els) =>
    els
      .filter((el) => el.checkVisibility({ visibilityProperty: true }) && !el.closest("[aria-hidden=true], .vq-tree"))
      .map((el, i) => {
        el.dataset.probe = String(i);
        const label = el.getAttribute("aria-label") || el.getAttribute("title") || el.innerText;
        return { label: label.replace(/\s+/g, " ").trim(), slug: el.closest("[data-slug]")?.dataset.slug ?? "" };
      }),
  );

export function registerPlacesControlTests({ test, openPage, check, requests, shot }) {
  const sent = async (page, method) => (await requests(page)).filter((r) => r.method === method).map((r) => r.params);

  async function enter(page, surface) {
    await page.waitForSelector(".vq-home__greeting");
    if (surface.enter) {
      await page.click(surface.enter);
      await page.waitForSelector(surface.ready);
    }
    // Two spaces listed means the list has loaded.
    await page.waitForFunction(
      (region) => document.querySelectorAll(region + " [data-slug=garden]").length > 0,
      surface.region,
    );
  }

  for (const surface of surfaces)
    test(`every control of ${surface.name} opens, navigates or changes something`, async () => {
      const { page, errors } = await openPage(vault(surface.setup));
      await enter(page, surface);
      const found = await listControls(page, surface.region);
      check(found.length >= 5, "controls found: " + JSON.stringify(found));
      const unknown = found.filter((c) => !controls.some(([pattern]) => pattern.test(c.label)));
      check(unknown.length === 0, "controls without an expected effect: " + JSON.stringify(unknown));
      for (const [i, control] of found.entries()) {
        if (i > 0) {
          await page.reload();
          await enter(page, surface);
          const again = await listControls(page, surface.region);
          check(JSON.stringify(again[i]) === JSON.stringify(control), "the same control after a reload: " + i);
        }
        const effect = controls.find(([pattern]) => pattern.test(control.label))[1](control.slug, surface);
        if (effect === effects.stays) await page.$eval(".vq-home__greeting", (el) => (el.dataset.still = "1"));
        await page.click(`[data-probe="${i}"]`);
        try {
          await page.waitForSelector(effect.ready, { timeout: 5000 });
          if (effect.holds) await page.waitForFunction(effect.holds, effect.arg, { timeout: 5000 });
        } catch {
          check(false, `${control.label} (${control.slug || "no space"}) should lead to ${effect.name}`);
        }
        if (effect === effects.stays)
          check(
            (await page.$$("[role=dialog], [role=region][aria-label='New space']")).length === 0,
            "Home on Home opens nothing",
          );
      }
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  async function openNewSpace(page) {
    await page.click(".vq-home__space[data-slug=work]");
    await page.waitForSelector("[data-sidebar=spaces] .vq-space-card[data-slug=work]");
    await page.click("[data-sidebar=spaces] [aria-label='New space']");
    await page.waitForSelector("[role=region][aria-label='New space']");
  }
  const asked = (page) => page.evaluate(() => window.__asked.splice(0));
  const answer = (page, yes) => page.evaluate((a) => (window.__answer = a), yes);

  test("the new-space page stands in the list and is left only when the user agrees", async () => {
    const { page, errors } = await openPage(vault());
    await openNewSpace(page);
    const draft = `[data-sidebar=spaces] .vq-space-button[data-slug='${DRAFT}']`;
    check((await page.textContent(draft)).includes("New space"), "the placeholder is listed as New space");
    const slugs = await page.$$eval("[data-sidebar=spaces] [data-slug]", (els) => els.map((e) => e.dataset.slug));
    check(slugs.at(-1) === DRAFT, "the placeholder comes last: " + slugs);
    await page.fill("input[placeholder='Social Media']", "Travel");
    await shot(page, "new-space-placeholder");

    // Declining keeps the page with what was typed, and nothing switches;
    // the placeholder only brings the page back.
    for (const target of [".vq-space-button[data-slug=garden]", "[data-sidebar=spaces] .vq-nav-item >> text=Review"]) {
      await page.click(target);
      check(JSON.stringify(await asked(page)) === JSON.stringify([LEAVE]), "asked before leaving by " + target);
      check((await page.inputValue("input[placeholder='Social Media']")) === "Travel", "the typed name stays");
    }
    await page.click(draft);
    check((await asked(page)).length === 0, "the placeholder asks nothing");
    check(
      (await sent(page, "spaces/activate")).every((p) => p.slug === "work"),
      "nothing was activated since entering Work",
    );
    await page.waitForSelector("[data-sidebar=spaces]");

    // Agreeing switches and closes the page; its placeholder goes with it.
    await answer(page, true);
    await page.click(".vq-space-button[data-slug=garden]");
    await page.waitForSelector("[data-sidebar=spaces] .vq-space-card[data-slug=garden]");
    check((await page.$("[role=region][aria-label='New space']")) === null, "the page closed on the switch");
    check((await page.$(draft)) === null, "the placeholder left the list");
    check(JSON.stringify(await asked(page)) === JSON.stringify([LEAVE]), "asked once");

    // Leaving by the navigation closes it too.
    await page.click("[data-sidebar=spaces] [aria-label='New space']");
    await page.waitForSelector("[role=region][aria-label='New space']");
    await page.click("[data-sidebar=spaces] .vq-nav-item >> text=Review");
    await page.waitForSelector(".vq-review");
    check((await page.$("[role=region][aria-label='New space']")) === null, "the page closed on leaving");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("Create space closes the page and switches into the new space", async () => {
    const { page, errors } = await openPage(vault());
    await openNewSpace(page);
    await page.evaluate(() => window.__FAKE__.hold("spaces/activate"));
    await page.fill("input[placeholder='Social Media']", "Travel");
    await page.click("text=Create space");
    await page.waitForFunction(() => window.__FAKE__.held("spaces/activate") === 1);
    check((await page.$("[role=region][aria-label='New space']")) === null, "the page closed");
    check((await sent(page, "spaces/activate")).at(-1)?.slug === "travel", "the new space is activated");
    const lists = (await sent(page, "spaces/list")).length;
    await page.evaluate(() => {
      window.__FAKE__.vault.spaces.forEach((s) => (s.active = s.slug === "travel"));
      window.__FAKE__.release("spaces/activate", { slug: "travel", name: "Travel" });
    });
    await page.waitForSelector("[data-sidebar=spaces] .vq-space-card[data-slug=travel]");
    check((await sent(page, "spaces/list")).length > lists, "the spaces reloaded");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  for (const [name, switchAway] of [
    ["shows in the one switch-error banner", false],
    ["is dropped once the user has switched elsewhere", true],
  ])
    test(`a failed activation of a new space ${name}`, async () => {
      const { page, errors } = await openPage(vault());
      await openNewSpace(page);
      await page.evaluate(() => window.__FAKE__.hold("spaces/activate"));
      await page.fill("input[placeholder='Social Media']", "Travel");
      await page.click("text=Create space");
      await page.waitForFunction(() => window.__FAKE__.held("spaces/activate") === 1);
      if (switchAway) {
        await page.click(".vq-space-button[data-slug=garden]");
        await page.waitForFunction(() => window.__FAKE__.held("spaces/activate") === 2);
      }
      const lists = (await sent(page, "spaces/list")).length;
      await page.evaluate(() =>
        window.__FAKE__.reject("spaces/activate", "rpc error -32603: space travel is archived"),
      );
      await page.waitForFunction(
        (n) => window.__FAKE__.requests().filter((r) => r.method === "spaces/list").length > n,
        lists,
      );
      if (switchAway) {
        await page.evaluate(() => {
          window.__FAKE__.vault.spaces.forEach((s) => (s.active = s.slug === "garden"));
          window.__FAKE__.release("spaces/activate", { slug: "garden", name: "Garden" });
        });
        await page.waitForSelector("[data-sidebar=spaces] .vq-space-card[data-slug=garden]");
        check((await page.$(".vq-switch-error")) === null, "a stale failure shows nothing");
      } else {
        await page.waitForSelector(".vq-switch-error >> text=That space is archived — restore it before switching in.");
        check((await page.$$(".vq-switch-error")).length === 1, "one banner only");
        await shot(page, "new-space-switch-error");
        await page.click(".vq-switch-error");
        await page.waitForSelector(".vq-switch-error", { state: "detached" });
      }
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });
}
