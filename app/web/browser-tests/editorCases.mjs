// Editing cases that run in both engines (Debian's Chromium and WebKitGTK,
// whose native editing differs): typing, Enter, Backspace across blocks and
// paste. Each case opens the editor's test page with `text` and runs its
// steps; the recorded texts the editor hands its host are the check.
//   ["caret", block, offset | "end"]       the caret into a block's text
//   ["select", [block, offset], [block, offset]]
//   ["type", "characters"]  ["key", "Enter" | "Backspace" | "Tab"]
//   ["chord", ["Control", "Shift", "ArrowUp"]]  keys held down together
//   ["caretIn", block]      the caret is drawn inside that top-level block
//   ["paste", { "text/plain": ..., "text/html": ... }]
//   ["click", selector]     a click on the first element matching it
//   ["shownWithCaret", text, block]  the host hands the editor a new text, and
//                           the caret goes to the end of a block's text before
//                           the page's next frame (a click on an editor just shown)
//   ["clickOnBlockItself", block, "right" | "below"]  a click on a block not yet
//                           laid out: the engine left the caret on the block
//                           itself (WebKit), and the click lands on the text's
//                           line right of its end, or below it
//   ["text", expected]      commits at once; the text written must be this
//   ["textIncludes", part]  commits at once; the text written must hold this
//   ["shows", selector, text]  an element of the page shows this text
//   ["absent", selector]       no element of the page matches
//   ["copied", text]           a copy of the selection writes this text
//   ["grouped"]                the page's sections have been tidied up: no
//                              block outside one, none empty or oversized
const FAR_LINES = Array.from({ length: 400 }, (_, i) => "line " + i);
// A document of three sections of blocks (32, 32 and 6): blocks 31 and 32
// stand on either side of a section's edge.
const SECTIONED = Array.from({ length: 70 }, (_, i) => "s" + i);
const PASTED = Array.from({ length: 100 }, (_, i) => "q" + i);
const lines = (...parts) => parts.flat().join("\n\n");

export const EDITING_CASES = [
  {
    // WebKit moves a caret put into a block before the block's first frame
    // (content-visibility) onto the block itself, beside its content area.
    name: "keys typed into an editor just shown, before its first frame, reach the text and go on at the caret",
    text: "start",
    steps: [
      ["shownWithCaret", "# Notes\n\nFirst line.", 1],
      ["type", " Typed"],
      ["textIncludes", "Typed"],
      ["type", "!"],
      ["textIncludes", "Typed!"],
      ["textIncludes", "First line."],
    ],
  },
  {
    name: "a click on a block not yet laid out puts the caret where the click was, not before the text",
    text: "# Notes\n\nFirst line.\n\nSecond line.",
    steps: [
      ["clickOnBlockItself", 1, "right"],
      ["type", " Typed"],
      ["text", "# Notes\n\nFirst line. Typed\n\nSecond line."],
      ["clickOnBlockItself", 2, "below"],
      ["type", "!"],
      ["text", "# Notes\n\nFirst line. Typed\n\nSecond line.!"],
    ],
  },
  {
    name: "typed Markdown stays as typed in its block and becomes formatting once the caret leaves",
    // Chromium's own test of this also steps the commit's timer.
    chromium: false,
    text: "first\n\nsecond",
    steps: [
      ["caret", 0, "end"],
      ["type", " **x**"],
      ["text", "first **x**\n\nsecond"],
      ["absent", ".vq-block strong"],
      ["caret", 1, "end"],
      ["type", "!"],
      ["text", "first **x**\n\nsecond!"],
      ["shows", ".vq-block strong", "x"],
    ],
  },
  {
    name: "Enter continues a filled list item and leaves the list from an empty one",
    text: "- one",
    steps: [
      ["caret", 0, "end"],
      ["key", "Enter"],
      ["type", "two"],
      ["key", "Enter"],
      ["key", "Enter"],
      ["type", "after"],
      ["text", "- one\n- two\n\nafter"],
    ],
  },
  {
    name: "Enter splits a paragraph at the caret",
    text: "helloworld\n\nend",
    steps: [
      ["caret", 0, 5],
      ["key", "Enter"],
      ["type", "new "],
      ["text", "hello\n\nnew world\n\nend"],
    ],
  },
  {
    name: "Backspace at the start of a block joins it to the block above",
    text: "first\n\nsecond\n\nthird",
    steps: [
      ["caret", 1, 0],
      ["key", "Backspace"],
      ["type", "+"],
      ["text", "first+second\n\nthird"],
    ],
  },
  {
    name: "Backspace over a selection across blocks removes it and joins what is left",
    text: "first\n\nsecond\n\nthird",
    steps: [
      ["select", [0, 2], [1, 3]],
      ["key", "Backspace"],
      ["text", "fiond\n\nthird"],
    ],
  },
  {
    name: "Backspace at the start of a list item below a paragraph keeps both texts",
    text: "para\n\n- item",
    steps: [
      ["caret", 1, 0],
      ["key", "Backspace"],
      ["type", "+"],
      ["text", "para+item"],
    ],
  },
  {
    name: "pasted Markdown becomes blocks and the clipboard's HTML is never inserted",
    chromium: false,
    text: "start",
    steps: [
      ["caret", 0, "end"],
      ["paste", { "text/plain": "- one\n- two", "text/html": '<img src=x onerror="window.__pwned=1"><b>one</b>' }],
      ["text", "start\n\n- one\n- two"],
      ["absent", ".vq-editor-page img, .vq-editor-page b"],
    ],
  },
  {
    name: "pasted inline Markdown lands at the caret as formatting",
    text: "a",
    steps: [
      ["caret", 0, "end"],
      ["paste", { "text/plain": "**b** c" }],
      ["text", "a**b** c"],
      ["shows", ".vq-block strong", "b"],
    ],
  },
  {
    // Blocks far from the view skip layout until the selection enters them.
    name: "in a long document, typing right after Enter or a move far from the view lands in the new or moved block",
    text: FAR_LINES.join("\n\n"),
    steps: [
      ["caret", 300, "end"],
      ["key", "Enter"],
      ["type", "new"],
      ["caretIn", 301],
      ["caret", 351, "end"],
      ["chord", ["Control", "Shift", "ArrowUp"]],
      ["type", "!"],
      ["caretIn", 350],
      [
        "text",
        [
          ...FAR_LINES.slice(0, 301),
          "new",
          ...FAR_LINES.slice(301, 349),
          "line 350!",
          "line 349",
          ...FAR_LINES.slice(351),
        ].join("\n\n"),
      ],
    ],
  },
  {
    name: "typing and Enter at a section's edges land in the blocks there",
    text: lines(SECTIONED),
    steps: [
      ["caret", 31, "end"],
      ["type", "a"],
      ["caret", 32, 0],
      ["type", "b"],
      ["caret", 31, "end"],
      ["key", "Enter"],
      ["type", "new"],
      ["caretIn", 32],
      ["caret", 33, 1],
      ["key", "Enter"],
      ["type", "c"],
      ["caretIn", 34],
      ["text", lines(SECTIONED.slice(0, 31), "s31a", "new", "b", "cs32", SECTIONED.slice(33))],
    ],
  },
  {
    name: "Backspace at the start of a section's first block joins it to the block above; undo splits them again",
    text: lines(SECTIONED),
    steps: [
      ["caret", 32, 0],
      ["key", "Backspace"],
      ["text", lines(SECTIONED.slice(0, 31), "s31s32", SECTIONED.slice(33))],
      ["type", "+"],
      ["text", lines(SECTIONED.slice(0, 31), "s31+s32", SECTIONED.slice(33))],
      ["chord", ["Control", "z"]],
      ["text", lines(SECTIONED.slice(0, 31), "s31s32", SECTIONED.slice(33))],
      ["chord", ["Control", "z"]],
      ["text", lines(SECTIONED)],
      ["type", "^"],
      ["text", lines(SECTIONED.slice(0, 32), "^s32", SECTIONED.slice(33))],
    ],
  },
  {
    name: "a selection across sections copies as its blocks, and Backspace removes it and joins what is left",
    text: lines(SECTIONED),
    steps: [
      ["select", [30, 1], [65, 1]],
      ["copied", lines("30", SECTIONED.slice(31, 65), "s")],
      ["key", "Backspace"],
      ["type", "!"],
      ["text", lines(SECTIONED.slice(0, 30), "s!65", SECTIONED.slice(66))],
    ],
  },
  {
    name: "select-all and Backspace in a document of sections leaves a page to type on",
    text: lines(SECTIONED),
    steps: [
      ["caret", 40, 1],
      ["chord", ["Control", "a"]],
      ["key", "Backspace"],
      ["type", "new"],
      ["text", "new"],
      ["key", "Enter"],
      ["type", "next"],
      ["text", "new\n\nnext"],
    ],
  },
  {
    name: "many blocks pasted at a section's edge land in order and are regrouped; editing goes on around them",
    text: lines(SECTIONED.slice(0, 40)),
    steps: [
      ["caret", 31, "end"],
      ["paste", { "text/plain": lines(PASTED) }],
      ["type", "!"],
      ["text", lines(SECTIONED.slice(0, 32), PASTED.slice(0, 99), "q99!", SECTIONED.slice(32, 40))],
      ["grouped"],
      ["type", "?"],
      ["caretIn", 131],
      ["caret", 32, 0],
      ["key", "Backspace"],
      ["type", "+"],
      ["caret", 38, "end"],
      ["key", "Enter"],
      ["type", "new"],
      [
        "text",
        lines(
          SECTIONED.slice(0, 31),
          "s31+q0",
          PASTED.slice(1, 8),
          "new",
          PASTED.slice(8, 99),
          "q99!?",
          SECTIONED.slice(32, 40),
        ),
      ],
    ],
  },
  {
    name: "after most of a document of sections is deleted, what is left is regrouped and editing goes on",
    text: lines(SECTIONED),
    steps: [
      ["select", [2, 1], [62, 1]],
      ["key", "Backspace"],
      ["type", "!"],
      ["text", lines(SECTIONED.slice(0, 2), "s!62", SECTIONED.slice(63))],
      ["grouped"],
      ["caret", 3, "end"],
      ["key", "Enter"],
      ["type", "x"],
      ["caretIn", 4],
      ["caret", 2, 0],
      ["key", "Backspace"],
      ["text", lines("s0", "s1s!62", "s63", "x", SECTIONED.slice(64))],
    ],
  },
  {
    name: "a block moved up across a section's edge takes the caret with it",
    text: lines(SECTIONED),
    steps: [
      ["caret", 32, "end"],
      ["chord", ["Control", "Shift", "ArrowUp"]],
      ["type", "!"],
      ["caretIn", 31],
      ["chord", ["Control", "Shift", "ArrowDown"]],
      ["chord", ["Control", "Shift", "ArrowDown"]],
      ["type", "?"],
      ["caretIn", 33],
      ["text", lines(SECTIONED.slice(0, 32), "s33", "s32!?", SECTIONED.slice(34))],
    ],
  },
];

// A table of escaped pipes and marks, formatting, cell lists, empty cells
// and row heights, its body rows in `order`.
const SORTED_ROWS = [
  ["| 10 | a \\| b | **bold** and *it* | - one<br>- two |", 70],
  ["| 9 |  | `co de` and ~~gone~~ | 1. first |", 45],
  ["| x | \\*not it\\* | [link](https://example.com) | - [x] done<br>- [ ] open |", 70],
  ["| -2.5 | back\\slash | *it **both*** |  |", 46],
  ["|  | plain |  | 2. second |", 47],
];
const sortedTable = (order) =>
  "Stock\n\n| N | Text | Marks | Lists |\n| --- | --- | --- | --- |\n" +
  order.map((i) => SORTED_ROWS[i][0]).join("\n") +
  `\n<!-- tavolen:table row-heights=${order.map((i) => SORTED_ROWS[i][1]).join(",")} -->\n\nAfter the table.`;
const SORT_BUTTON = ".vq-block[data-type=table] thead th .vq-sort";

// The keyboard inside table cells, and the sort buttons (both engines too).
export const TABLE_KEYBOARD_CASES = [
  {
    name: "Tab moves through the cells and Tab in the last cell adds a row with the caret in its first cell",
    text: "| A | B |\n| --- | --- |\n| 1 | 2 |",
    steps: [
      ["cell", -1, 0],
      ["key", "Tab"],
      ["type", "!"],
      ["cell", 0, 1],
      ["key", "Tab"],
      ["type", "z"],
      ["text", "| A | B! |\n| --- | --- |\n| 1 | 2 |\n| z |  |"],
    ],
  },
  {
    name: "Space after 1. at the end of a cell line makes a numbered line; Enter continues it",
    text: "| A | B |\n| --- | --- |\n| x | y |",
    steps: [
      ["cell", 0, 0],
      ["key", "Enter"],
      ["type", "1."],
      ["key", " "],
      ["type", "one"],
      ["key", "Enter"],
      ["type", "two"],
      ["text", "| A | B |\n| --- | --- |\n| x<br>1. one<br>2. two | y |"],
      ["shows", ".vq-cell-line[data-kind=ordered] .vq-cell-marker", "1."],
    ],
  },
  {
    // Chromium's own test holds each order against the table rebuilt in it.
    name: "a sort cycle writes the rows, their heights and the rest in each order; undo steps back through them",
    chromium: false,
    text: sortedTable([0, 1, 2, 3, 4]),
    steps: [
      ["click", SORT_BUTTON],
      ["text", sortedTable([4, 3, 1, 0, 2])],
      ["shows", SORT_BUTTON, "▲"],
      ["click", SORT_BUTTON],
      ["text", sortedTable([2, 0, 1, 3, 4])],
      ["click", SORT_BUTTON],
      ["text", sortedTable([0, 1, 2, 3, 4])],
      ["shows", SORT_BUTTON, "↕"],
      ["caret", 0, "end"],
      ["chord", ["Control", "z"]],
      ["text", sortedTable([2, 0, 1, 3, 4])],
      ["chord", ["Control", "z"]],
      ["text", sortedTable([4, 3, 1, 0, 2])],
      ["chord", ["Control", "z"]],
      ["text", sortedTable([0, 1, 2, 3, 4])],
    ],
  },
];

// The "/" menu from the keyboard (both engines).
export const MENU_CASES = [
  {
    name: "/tab lists only Table, and Enter inserts the default table with the caret in its first header cell",
    text: "intro",
    steps: [
      ["caret", 0, "end"],
      ["key", "Enter"],
      ["type", "/tab"],
      ["shows", ".vq-slash-menu", "Table"],
      ["key", "Enter"],
      ["absent", ".vq-slash-menu"],
      ["type", "H"],
      ["text", "intro\n\n| Column 1H | Column 2 |\n| --- | --- |\n|  |  |"],
    ],
  },
  {
    name: "/xyz shows no match, and Enter then closes the menu and makes a new paragraph",
    text: "intro",
    steps: [
      ["caret", 0, "end"],
      ["key", "Enter"],
      ["type", "/xyz"],
      ["shows", ".vq-slash-menu", "No matching blocks"],
      ["key", "Enter"],
      ["absent", ".vq-slash-menu"],
      ["type", "n"],
      ["text", "intro\n\n/xyz\n\nn"],
    ],
  },
  {
    name: "the / menu's arrows wrap; Divider leaves the caret in a new paragraph; white space closes the menu",
    text: "intro",
    steps: [
      ["caret", 0, "end"],
      ["key", "Enter"],
      // "di" also matches the headings before Divider: ArrowUp wraps to the last match.
      ["type", "/di"],
      ["key", "ArrowDown"],
      ["key", "ArrowUp"],
      ["key", "ArrowUp"],
      ["key", "Tab"],
      ["type", "after"],
      ["text", "intro\n\n---\n\nafter"],
      ["type", " /x y"],
      ["absent", ".vq-slash-menu"],
      ["text", "intro\n\n---\n\nafter /x y"],
    ],
  },
];

// `chromium: false` marks a case Chromium's own tests already cover more closely.

// Page-side helpers the cases use, installed by evaluating this source.
export const PAGE_HELPERS = `
window.__cases = {
  tops() {
    return document.querySelectorAll(".vq-editor-page > .vq-block, .vq-editor-page > .vq-section > .vq-block");
  },
  area(block) {
    const element = document.querySelectorAll(".vq-block")[block];
    return element.querySelector(".vq-content, .vq-code-source") ?? element;
  },
  position(block, offset) {
    const area = this.area(block);
    if (offset === "end") return { node: area, offset: area.lastChild?.nodeName === "BR" ? area.childNodes.length - 1 : area.childNodes.length };
    const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
    let left = offset;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (left <= node.data.length) return { node, offset: left };
      left -= node.data.length;
    }
    return { node: area, offset: 0 };
  },
  shownWithCaret(text, block) {
    // The page's children are replaced when the new text has rendered: the
    // observer runs right after that task, before any frame.
    const page = document.querySelector(".vq-editor-page");
    return new Promise((settle) => {
      const rendered = new MutationObserver(() => {
        rendered.disconnect();
        const area = this.area(block);
        page.focus();
        getSelection().collapse(area, area.childNodes.length);
        settle(true);
      });
      rendered.observe(page, { childList: true });
      window.__EDITOR__.setValue(text);
    });
  },
  clickOnBlockItself(block, where) {
    const element = this.tops()[block];
    const page = document.querySelector(".vq-editor-page");
    page.focus();
    getSelection().collapse(element, 0);
    const box = this.area(block).getBoundingClientRect();
    const x = where === "right" ? box.right - 2 : box.left + box.width / 2;
    const y = where === "right" ? box.top + box.height / 2 : box.bottom + 3;
    const target = document.elementFromPoint(x, y) ?? element;
    target.dispatchEvent(new MouseEvent("click", { clientX: x, clientY: y, bubbles: true, cancelable: true }));
  },
  select(from, to) {
    const start = this.position(from[0], from[1]);
    const end = this.position(to[0], to[1]);
    document.querySelector(".vq-editor-page").focus();
    const range = document.createRange();
    range.setStart(start.node, start.offset);
    range.setEnd(end.node, end.offset);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  },
  cell(row, column) {
    const table = document.querySelector(".vq-block[data-type=table] table");
    const cell = row < 0 ? table.tHead.rows[0].cells[column] : table.tBodies[0].rows[row].cells[column];
    const areas = cell.querySelectorAll(".vq-cell-text");
    const area = areas[areas.length - 1];
    area.focus();
    const range = document.createRange();
    range.selectNodeContents(area);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  },
  paste(strings) {
    const transfer = new DataTransfer();
    for (const [format, value] of Object.entries(strings)) transfer.setData(format, value);
    const event = new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true });
    document.querySelector(".vq-editor-page").dispatchEvent(event);
  },
  text() {
    window.__EDITOR__.flush();
    return window.__EDITOR__.changes.at(-1) ?? null;
  },
  shows(selector) {
    return document.querySelector(selector)?.textContent ?? null;
  },
  copied() {
    const transfer = new DataTransfer();
    const event = new ClipboardEvent("copy", { clipboardData: transfer, bubbles: true, cancelable: true });
    document.querySelector(".vq-editor-page").dispatchEvent(event);
    return event.defaultPrevented ? transfer.getData("text/plain") : null;
  },
  grouped() {
    const page = document.querySelector(".vq-editor-page");
    return [...page.children].every(
      (child) => child.classList.contains("vq-section") && child.children.length > 0 && child.children.length <= 64,
    );
  },
  caretIn(block) {
    const box = this.tops()[block].getBoundingClientRect();
    const caret = getSelection().getRangeAt(0).getClientRects()[0];
    return !!caret && box.height > 0 && caret.top >= box.top - 1 && caret.bottom <= box.bottom + 1;
  },
};`;

// Runs one case's steps through an engine's `driver`:
// { script(source, ...args) -> value, type(characters), key(name), chord(names),
//   idle() (optional: lets a page whose clock stands reach an idle moment) }.
// A driver's key presses can return before the page has handled them (WebKit's
// driver under load): the text is read until it is the expected one, within a
// bound, and the last read is what a failure reports.
async function settledText(driver, expected) {
  return settledTextWhere(driver, (text) => text === expected);
}

async function settledTextWhere(driver, wanted) {
  const deadline = Date.now() + 10_000;
  let text = await driver.script("return window.__cases.text()");
  while (!wanted(text) && Date.now() < deadline) {
    await driver.script("return new Promise((settle) => requestAnimationFrame(() => settle(true)))");
    text = await driver.script("return window.__cases.text()");
  }
  return text;
}

export async function runCase(testCase, driver) {
  for (const [op, ...args] of testCase.steps) {
    switch (op) {
      case "caret":
        await driver.script(
          "window.__cases.select([arguments[0], arguments[1]], [arguments[0], arguments[1]])",
          ...args,
        );
        break;
      case "cell":
        await driver.script("window.__cases.cell(arguments[0], arguments[1])", ...args);
        break;
      case "select":
        await driver.script("window.__cases.select(arguments[0], arguments[1])", ...args);
        break;
      case "type":
        await driver.type(args[0]);
        break;
      case "key":
        await driver.key(args[0]);
        break;
      case "chord":
        await driver.chord(args[0]);
        break;
      case "caretIn":
        if (!(await driver.script("return window.__cases.caretIn(arguments[0])", args[0])))
          throw new Error(`the caret is not drawn in block ${args[0]}`);
        break;
      case "click":
        await driver.script("document.querySelector(arguments[0]).click()", args[0]);
        break;
      case "paste":
        await driver.script("window.__cases.paste(arguments[0])", args[0]);
        break;
      case "text": {
        const text = await settledText(driver, args[0]);
        if (text !== args[0]) throw new Error(`text ${JSON.stringify(text)}, expected ${JSON.stringify(args[0])}`);
        break;
      }
      case "copied": {
        const copied = await driver.script("return window.__cases.copied()");
        if (copied !== args[0])
          throw new Error(`copied ${JSON.stringify(copied)}, expected ${JSON.stringify(args[0])}`);
        break;
      }
      case "grouped": {
        const deadline = Date.now() + 10_000;
        const grouped = () => driver.script("return window.__cases.grouped()");
        // The tidying waits for an idle moment: a driver whose page clock
        // stands moves it on.
        while (!(await grouped()) && Date.now() < deadline) {
          if (driver.idle) await driver.idle();
          else await driver.script("return new Promise((settle) => requestAnimationFrame(() => settle(true)))");
        }
        if (!(await grouped())) throw new Error("the page's sections were not tidied up");
        break;
      }
      case "clickOnBlockItself":
        await driver.script("window.__cases.clickOnBlockItself(arguments[0], arguments[1])", ...args);
        break;
      case "shownWithCaret":
        await driver.script("return window.__cases.shownWithCaret(arguments[0], arguments[1])", ...args);
        break;
      case "textIncludes": {
        const text = await settledTextWhere(driver, (text) => !!text?.includes(args[0]));
        if (!text?.includes(args[0])) throw new Error(`text ${JSON.stringify(text)} lacks ${JSON.stringify(args[0])}`);
        break;
      }
      case "shows": {
        const shown = await driver.script("return window.__cases.shows(arguments[0])", args[0]);
        if (shown !== args[1])
          throw new Error(`${args[0]} shows ${JSON.stringify(shown)}, expected ${JSON.stringify(args[1])}`);
        break;
      }
      case "absent": {
        const shown = await driver.script("return window.__cases.shows(arguments[0])", args[0]);
        if (shown !== null) throw new Error(`${args[0]} is on the page: ${JSON.stringify(shown)}`);
        break;
      }
      default:
        throw new Error("unknown step " + op);
    }
  }
  const pwned = await driver.script("return !!window.__pwned");
  if (pwned) throw new Error("a script from pasted HTML ran");
}
