// The agents' page scripts run in headless Chromium against fixture pages
// served on 127.0.0.1 (in a network namespace with loopback only, see
// CMakeLists.txt): what each answers and what it leaves in the page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browser/page_scripts.h"
#include "app/chromium/live_test/live_chromium.h"

namespace tavolen::app::chromium {
namespace {

using live_test::Answer;
using live_test::eval_value;
using live_test::page_reaches;
using nlohmann::json;
namespace scripts = browser::page_scripts;

// Interactive elements of every kind the snapshot lists, some it skips
// (hidden, not editable, plain text), and names from each source.
const char* kSnapshotPage = R"(<!doctype html><title>Snapshot</title>
<style>body{margin:0}</style>
<a href="#top">First
   link  text</a>
<button aria-label="Close dialog">   </button>
<input id="name" type="text" placeholder="Your name">
<textarea title="Notes"></textarea>
<select><option>One</option></select>
<div role="button">Role button</div>
<div contenteditable="">Editable</div>
<div contenteditable="false">Not editable</div>
<span onclick="void 0">Clickable span</span>
<button style="display:none">Hidden</button>
<p>Plain text</p>
<button id="long"></button>
<script>document.getElementById('long').textContent = 'x'.repeat(100);</script>)";

// A button that records the events it sees as "type button/buttons", and
// whether its clicks were trusted.
const char* kEventsPage = R"(<!doctype html><title>Events</title>
<style>body{margin:0} #b{position:absolute;left:20px;top:20px;width:120px;height:40px}</style>
<button id="b">  Press
  me </button>
<script>
window.seen = []; window.clickTrust = [];
const b = document.getElementById('b');
for (const t of ['pointerover', 'mouseover', 'pointerdown', 'mousedown', 'focus', 'pointerup',
                 'mouseup', 'click', 'dblclick', 'contextmenu', 'pointermove', 'mousemove']) {
  b.addEventListener(t, e => {
    seen.push(e.button === undefined ? t : t + ' ' + e.button + '/' + e.buttons);
    if (t === 'click') clickTrust.push(e.isTrusted);
    if (t === 'contextmenu') e.preventDefault();
  });
}
</script>)";

// Text fields in a form. The input's value has a setter of its own, as
// frameworks install, counting the writes that bypass the native one.
const char* kFormPage = R"(<!doctype html><title>Form</title>
<style>body{margin:0} input,textarea,div,button{display:block;width:200px;height:30px;margin:0}</style>
<form id="f"><input id="t" name="q" value="ab"><textarea id="ta">old</textarea>
<div id="ce" contenteditable="true">x</div><button id="btn" type="button">B</button></form>
<div id="rich" contenteditable="true">old <b id="bold">bold text</b></div>
<script>
window.log = []; window.ownSets = 0; window.submits = 0;
const t = document.getElementById('t');
const native = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
Object.defineProperty(t, 'value', {
  configurable: true,
  get() { return native.get.call(this); },
  set(v) { ownSets++; native.set.call(this, v); },
});
for (const id of ['t', 'ta', 'ce', 'rich']) {
  for (const type of ['input', 'change']) {
    document.getElementById(id).addEventListener(type, e => {
      const el = e.currentTarget;
      log.push(id + ' ' + type + ' ' + ('value' in el ? el.value : el.textContent));
    });
  }
}
for (const type of ['keydown', 'keypress', 'keyup']) {
  document.addEventListener(type, e => log.push([type, e.key, e.code, e.shiftKey, e.ctrlKey,
                                                 e.altKey, e.metaKey].join(' ')));
}
document.getElementById('f').addEventListener('submit', e => { e.preventDefault(); submits++; });
</script>)";

// A scrollable list in the corner of a page taller than the window.
const char* kScrollPage = R"(<!doctype html><title>Scroll</title>
<style>body{margin:0;height:3000px}
#list{position:absolute;left:0;top:0;width:200px;height:100px;overflow-y:auto}
#list div{height:40px}</style>
<div id="list"></div>
<script>
for (let i = 0; i < 20; i++) {
  const item = document.createElement('div');
  item.textContent = 'item ' + i;
  document.getElementById('list').appendChild(item);
}
</script>)";

// Records the pointer and mouse events on the page as "type x,y
// button/buttons"; captures the pointer on a press, as drawing pages do,
// noting whether capture was the browser's own then.
const char* kDrawingPage = R"(<!doctype html><title>Drawing</title>
<style>body{margin:0} #pad{width:400px;height:300px}</style>
<div id="pad"></div>
<script>
window.strokes = []; window.nativeCapture = [];
const pad = document.getElementById('pad');
for (const t of ['pointerdown', 'pointermove', 'pointerup', 'mousedown', 'mousemove', 'mouseup',
                 'contextmenu']) {
  pad.addEventListener(t, e => {
    strokes.push(t + ' ' + e.clientX + ',' + e.clientY + ' ' + e.button + '/' + e.buttons);
    if (t === 'pointerdown') {
      nativeCapture.push(Element.prototype.setPointerCapture.toString().includes('[native code]'));
      pad.setPointerCapture(e.pointerId);
    }
  });
}
</script>)";

// Longer than every cap: 30000 characters of text in the body.
const char* kLongPage = R"(<!doctype html><title>Long</title><body><p id="p"></p>
<script>document.getElementById('p').textContent = 'y'.repeat(30000);</script>)";

// Only a page to navigate away from: it has no interactive element and no text, so a reading made
// too early comes back empty.
const char* kBlankPage = "<!doctype html><title>Blank</title>";

// One Chromium serves the whole suite, while each test opens tabs of its own through `open`, so
// page state such as `seen` or `log` does not pass from one test to the next. Within a test the
// page keeps its state from step to step, which is why many steps clear a log first and why their
// order matters.
class PageScriptsLiveTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. A path given to `open` or `url` in these tests needs its
  // entry here.
  static void SetUpTestSuite() {
    live_ = new live_test::LiveChromium({{"/blank", kBlankPage},
                                         {"/snapshot", kSnapshotPage},
                                         {"/events", kEventsPage},
                                         {"/form", kFormPage},
                                         {"/scroll", kScrollPage},
                                         {"/drawing", kDrawingPage},
                                         {"/long", kLongPage}});
  }
  // Runs after the last test's `TearDown`, so the tabs are closed before the browser that holds
  // them goes.
  static void TearDownTestSuite() { delete live_; }

  // A tab of 800 × 600 on the page at `path`.
  std::shared_ptr<ChromiumEngine> open(const std::string& path) {
    TabOptions options;
    options.width = 800;
    options.height = 600;
    auto engine = live_->open(path, options);
    // A failed open is returned but not kept, so `TearDown` can call `close` on each entry without
    // a null check. The tests stop at their own `ASSERT_TRUE(engine)`.
    if (engine) engines_.push_back(engine);
    return engine;
  }
  // Runs also when an `ASSERT_` left the test early, so a failing test does not leave its tabs
  // open in the shared browser.
  void TearDown() override {
    for (auto& engine : engines_) engine->close();
  }

  // The script's value; a failed evaluation fails the test.
  static json run(ChromiumEngine& engine, const std::string& script) {
    const auto value = eval_value(engine, script);
    // An `EXPECT_`, because an `ASSERT_` needs a function that returns void. GoogleTest evaluates
    // the streamed message only on failure, so `error()` is not called on a value.
    EXPECT_TRUE(value.has_value())
        << value.error().to_string() << "\nin: " << script.substr(0, 200);
    return value.value_or(json("evaluation failed"));
  }

  // Owned by the suite: created in `SetUpTestSuite`, deleted in `TearDownTestSuite`, and null
  // outside that span.
  static live_test::LiveChromium* live_;
  // GoogleTest builds a new fixture object for each test, so this starts empty and holds one
  // test's tabs only.
  std::vector<std::shared_ptr<ChromiumEngine>> engines_;
};

live_test::LiveChromium* PageScriptsLiveTest::live_ = nullptr;

TEST_F(PageScriptsLiveTest, SnapshotListsVisibleInteractiveElementsAndRenumbers) {
  auto engine = open("/snapshot");
  ASSERT_TRUE(engine);
  // Builds one expected entry. The type is filled for the `input` only; a button's is expected
  // empty too, although its DOM property would say "submit".
  const auto element = [](int ref, const char* tag, const char* type, const std::string& name) {
    return json{{"ref", ref}, {"tag", tag}, {"type", type}, {"name", name}};
  };
  // Entries come in document order, numbered from 1. The names show the sources in turn: text with
  // its white space collapsed ("First link text"), `aria-label` where the text is blank,
  // placeholder, title, and the option's text. The last button has 100 letters and is cut to 80.
  EXPECT_EQ(
      run(*engine, scripts::snapshot()),
      (json{{"elements",
             {element(1, "a", "", "First link text"), element(2, "button", "", "Close dialog"),
              element(3, "input", "text", "Your name"), element(4, "textarea", "", "Notes"),
              element(5, "select", "", "One"), element(6, "div", "", "Role button"),
              element(7, "div", "", "Editable"), element(8, "span", "", "Clickable span"),
              element(9, "button", "", std::string(80, 'x'))}}}));
  // The number is also written on the element as an attribute, which the calls by ref depend on.
  // Exactly nine means that the hidden button, the block that is not editable and the paragraph
  // got none.
  EXPECT_EQ(run(*engine, "document.querySelectorAll('[data-tavolen-ref]').length"), 9);

  // The select leaves the list; those after it move up, and it keeps its number.
  run(*engine, "document.querySelector('select').style.display = 'none'");
  const auto second = run(*engine, scripts::snapshot());
  ASSERT_EQ(second["elements"].size(), 8u);
  // Index 4 held the select as ref 5. With it hidden, "Role button" moves from 6 to 5 and the long
  // button from 9 to 8.
  EXPECT_EQ(second["elements"][4], element(5, "div", "", "Role button"));
  EXPECT_EQ(second["elements"][7], element(8, "button", "", std::string(80, 'x')));
  // Hiding an element does not remove its attribute, so after this second snapshot the select and
  // the role button both carry "5".
  EXPECT_EQ(run(*engine, "document.querySelector('select').getAttribute('data-tavolen-ref')"), "5");
  EXPECT_EQ(
      run(*engine, "document.querySelector('[role=button]').getAttribute('data-tavolen-ref')"),
      "5");

  // At most 200 elements are listed.
  run(*engine,
      "for (let i = 0; i < 250; i++) document.body.appendChild(document.createElement('button'))"
      ".textContent = 'b' + i");
  const auto many = run(*engine, scripts::snapshot());
  ASSERT_EQ(many["elements"].size(), 200u);
  EXPECT_EQ(many["elements"][199]["ref"], 200);
  // Eight elements were listed before the new buttons, so b0 has ref 9 and the button with ref 200
  // is b191 (8 + 192 = 200). The remaining 58 are left out.
  EXPECT_EQ(many["elements"][199]["name"], "b191");
}

// An agent reads right after navigating: the reading waits for the new page
// rather than reading the page being left.
TEST_F(PageScriptsLiveTest, ReadingRightAfterANavigationReadsTheNewPage) {
  auto engine = open("/blank");
  ASSERT_TRUE(engine);
  // No wait stands between the navigation and the reading, on purpose: waiting here for the page
  // to load would hide what this test checks. Nine elements can only come from the new page, as
  // the blank one has none.
  ASSERT_TRUE(engine->navigate(live_->url("/snapshot")));
  const auto listed = run(*engine, scripts::snapshot());
  ASSERT_EQ(listed["elements"].size(), 9u) << listed.dump();
  EXPECT_EQ(listed["elements"][0]["name"], "First link text");

  ASSERT_TRUE(engine->navigate(live_->url("/long")));
  const auto read = run(*engine, scripts::read());
  // The page holds 30000 letters; the reading stops at 20000. Text of the snapshot page would show
  // that the old page was read.
  EXPECT_EQ(read["text"], std::string(20000, 'y'));
}

TEST_F(PageScriptsLiveTest, ClickDispatchesThePointerSequence) {
  auto engine = open("/events");
  ASSERT_TRUE(engine);
  // One scripted click and the exact events the button must see, in order, as "type
  // button/buttons".
  struct Case {
    std::uint8_t button;
    int clicks;
    std::vector<std::string> events;
  };
  // The cases depend on their order. "focus" appears in the first one only, between the press and
  // the release, because the button keeps the focus afterwards; it has no numbers since a focus
  // event has no button. A double click is one press and release followed by two clicks and a
  // dblclick. For the right button the pointer events still carry buttons 1 while the mouse events
  // carry 2, and a click comes before the context menu.
  const Case cases[] = {
      {0,
       1,
       {"pointerover 0/1", "mouseover 0/1", "pointerdown 0/1", "mousedown 0/1", "focus",
        "pointerup 0/1", "mouseup 0/1", "click 0/1"}},
      {0,
       2,
       {"pointerover 0/1", "mouseover 0/1", "pointerdown 0/1", "mousedown 0/1", "pointerup 0/1",
        "mouseup 0/1", "click 0/1", "click 0/1", "dblclick 0/1"}},
      // Chromium reports the button of an over or move event as 0.
      {2,
       1,
       {"pointerover 2/1", "mouseover 0/2", "pointerdown 2/1", "mousedown 2/2", "pointerup 2/1",
        "mouseup 2/2", "click 2/2", "contextmenu 2/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.events));
    // Empties the array in place, since the page's listeners go on pushing to this same one.
    run(*engine, "seen.length = 0");
    // The button covers x 20 to 140 and y 20 to 60, so (60, 40) is inside it. From the second case
    // on, the cursor dot already stands at this point, and the click must still find the button
    // beneath it.
    EXPECT_EQ(run(*engine, scripts::click(60, 40, c.button, c.clicks)),
              (json{{"ok", true}, {"tag", "button"}, {"text", "Press me"}}));
    EXPECT_EQ(run(*engine, "seen"), json(c.events));
  }
  EXPECT_EQ(run(*engine, "document.activeElement.id"), "b");
  // The cursor dot stays at the last point.
  EXPECT_EQ(run(*engine, "document.getElementById('__tavolen_cursor').style.transform"),
            "translate(60px, 40px)");
  // A point outside the window has no element, and the answer is an error naming the point rather
  // than a failed evaluation.
  EXPECT_EQ(run(*engine, scripts::click(-5, -5, 0, 1)),
            (json{{"ok", false}, {"error", "no element at (-5,-5)"}}));
}

TEST_F(PageScriptsLiveTest, ClickByRefAndMove) {
  auto engine = open("/events");
  ASSERT_TRUE(engine);
  // Refs exist only once a snapshot has numbered the elements, so the same call fails here and
  // succeeds after the snapshot below.
  EXPECT_EQ(run(*engine, scripts::click_ref(1)),
            (json{{"ok", false}, {"error", "no element with ref 1"}}));
  ASSERT_EQ(run(*engine, scripts::snapshot())["elements"].size(), 1u);
  run(*engine, "seen.length = 0");
  EXPECT_EQ(run(*engine, scripts::click_ref(1)), (json{{"ok", true}}));
  // A click by ref is a lone click event with buttons 0: no pointer, mouse or focus events come
  // before it, unlike the click at a point.
  EXPECT_EQ(run(*engine, "seen"), (json{"click 0/0"}));
  // Numbering starts at 1, so 0 matches nothing.
  EXPECT_EQ(run(*engine, scripts::click_ref(0)),
            (json{{"ok", false}, {"error", "no element with ref 0"}}));

  run(*engine, "seen.length = 0");
  EXPECT_EQ(run(*engine, scripts::move(30, 30)), (json{{"ok", true}, {"tag", "button"}}));
  // No button is held during a move, hence buttons 0 throughout. The `mouseover` comes last here,
  // whereas a click sends it before the press.
  EXPECT_EQ(run(*engine, "seen"), (json{"pointermove 0/0", "mousemove 0/0", "mouseover 0/0"}));
  // The page's only visible content is the button, so a point far below it falls on the root
  // element. That still counts as success, and the cursor follows.
  EXPECT_EQ(run(*engine, scripts::move(500, 500)), (json{{"ok", true}, {"tag", "html"}}));
  EXPECT_EQ(run(*engine, "document.getElementById('__tavolen_cursor').style.transform"),
            "translate(500px, 500px)");
}

TEST_F(PageScriptsLiveTest, TrustedInputIsTrustedAndScriptedInputIsNot) {
  auto engine = open("/events");
  ASSERT_TRUE(engine);
  Answer trusted;
  engine->os_input(trusted.target(), browser::ClickInput{0, 1}, 60, 40);
  ASSERT_TRUE(trusted.get().has_value());
  // The wait does not assume that the page's handler has run by the time the input call answers.
  // `json{true}` is an array of one element, like the page's list.
  ASSERT_TRUE(page_reaches(*engine, "clickTrust", json{true}));
  run(*engine, scripts::click(60, 40, 0, 1));
  // The list is not cleared in between, so its order shows that the same click at the same point
  // was trusted through the engine and untrusted through the script.
  EXPECT_EQ(run(*engine, "clickTrust"), (json{true, false}));
}

TEST_F(PageScriptsLiveTest, TypeAppendsThroughTheNativeSetter) {
  auto engine = open("/form");
  ASSERT_TRUE(engine);
  // Without a focused field the text has nowhere to go. This case and the focused button below are
  // told apart by their error texts.
  run(*engine, "document.activeElement.blur()");
  EXPECT_EQ(run(*engine, scripts::type("x")),
            (json{{"ok", false}, {"error", "no focused element — click an input first"}}));
  run(*engine, "document.getElementById('btn').focus()");
  EXPECT_EQ(run(*engine, scripts::type("x")),
            (json{{"ok", false}, {"error", "focused element is not a text input"}}));

  // The text arrives as sent, quotes, new lines and placeholder names too.
  const std::string text = "c\xc3\xa9 \"q\" \\ __TXT__";
  run(*engine, "document.getElementById('t').focus()");
  EXPECT_EQ(run(*engine, scripts::type(text)), (json{{"ok", true}}));
  EXPECT_EQ(run(*engine, "document.getElementById('t').value"), "ab" + text);
  // The page puts its own `value` property on this one input and counts the writes to it. Zero,
  // with the value changed, means the script wrote through the setter of the prototype. Reading
  // the value does not count.
  EXPECT_EQ(run(*engine, "ownSets"), 0) << "the element's own setter was bypassed";
  // The whole text gives one input and one change event, in that order. The page logs key events
  // as well, so their absence shows that typing sends none.
  EXPECT_EQ(run(*engine, "log"), (json{"t input ab" + text, "t change ab" + text}));

  run(*engine, "log.length = 0; document.getElementById('ta').focus()");
  EXPECT_EQ(run(*engine, scripts::type("\nnew")), (json{{"ok", true}}));
  EXPECT_EQ(run(*engine, "document.getElementById('ta').value"), "old\nnew");
  EXPECT_EQ(run(*engine, "log"), (json{"ta input old\nnew", "ta change old\nnew"}));

  // A contenteditable element takes the text at its caret.
  run(*engine,
      "const ce = document.getElementById('ce'); ce.focus();"
      "getSelection().collapse(ce.firstChild, 1)");
  // The caret was set at offset 1, just after the "x", so the new text lands behind it and gives
  // "xyz".
  EXPECT_EQ(run(*engine, scripts::type("yz")), (json{{"ok", true}}));
  EXPECT_EQ(run(*engine, "document.getElementById('ce').textContent"), "xyz");
}

TEST_F(PageScriptsLiveTest, TypeByRefReplacesTheValue) {
  auto engine = open("/form");
  ASSERT_TRUE(engine);
  // The snapshot has to come first, as it hands out the numbers used below. The two tag checks pin
  // ref 1 to the input and ref 2 to the textarea, so a change to the page's order fails here and
  // not in a confusing place later.
  const auto listed = run(*engine, scripts::snapshot())["elements"];
  ASSERT_GE(listed.size(), 2u);
  ASSERT_EQ(listed[0]["tag"], "input");
  ASSERT_EQ(listed[1]["tag"], "textarea");
  EXPECT_EQ(run(*engine, scripts::type_ref(1, "__REF__")), (json{{"ok", true}}));
  EXPECT_EQ(run(*engine, scripts::type_ref(2, "fresh")), (json{{"ok", true}}));
  // The old "ab" is gone, where typing without a ref would have appended to it. Nothing in this
  // test sets the focus, so "ta" being active shows that typing by ref focuses its target. The
  // text "__REF__" must arrive literally.
  EXPECT_EQ(run(*engine, "[document.getElementById('t').value, document.activeElement.id]"),
            (json{"__REF__", "ta"}));
  EXPECT_EQ(run(*engine, "document.getElementById('ta').value"), "fresh");
  EXPECT_EQ(run(*engine, "ownSets"), 0);
  EXPECT_EQ(run(*engine, "log"),
            (json{"t input __REF__", "t change __REF__", "ta input fresh", "ta change fresh"}));
  EXPECT_EQ(run(*engine, scripts::type_ref(99, "x")),
            (json{{"ok", false}, {"error", "no element with ref 99"}}));
}

TEST_F(PageScriptsLiveTest, PasteReplacesTheContentOfTheTarget) {
  auto engine = open("/form");
  ASSERT_TRUE(engine);
  // The input is the first block, 30 px high.
  EXPECT_EQ(run(*engine, scripts::paste("pasted", 50, 15)), (json{{"ok", true}, {"tag", "input"}}));
  EXPECT_EQ(run(*engine, "[document.getElementById('t').value, document.activeElement.id]"),
            (json{"pasted", "t"}));
  EXPECT_EQ(run(*engine, "ownSets"), 0);
  // At no point: the focused element.
  EXPECT_EQ(run(*engine, scripts::paste("again", 0, 0)), (json{{"ok", true}, {"tag", "input"}}));
  EXPECT_EQ(run(*engine, "document.getElementById('t').value"), "again");

  // A point on the bold text inside a contenteditable block: the block
  // takes the text, its old content replaced.
  const auto box = run(*engine,
                       "(() => { const r = document.getElementById('bold').getBoundingClientRect();"
                       "return [r.left + 5, r.top + r.height / 2]; })()");
  run(*engine, "log.length = 0");
  // The point is measured in the page, so it does not depend on font or border sizes. It lies on
  // the `b` element, yet the answer names the `div` that is editable.
  EXPECT_EQ(run(*engine, scripts::paste("hello", box[0].get<double>(), box[1].get<double>())),
            (json{{"ok", true}, {"tag", "div"}, {"editable", true}}));
  EXPECT_EQ(run(*engine, "document.getElementById('rich').textContent"), "hello");
  // A contenteditable block gets an input event alone, with no change event, unlike a form field.
  EXPECT_EQ(run(*engine, "[document.activeElement.id, log]"), (json{"rich", {"rich input hello"}}));
}

TEST_F(PageScriptsLiveTest, ScrollMovesTheListUnderThePointElseTheWindow) {
  auto engine = open("/scroll");
  ASSERT_TRUE(engine);
  // Both offsets are read together, so each check also shows that the other one did not move.
  const std::string where = "[document.getElementById('list').scrollTop, window.scrollY]";
  // The list covers the top left 200 by 100 px and has 800 px of items, so it can scroll by 700
  // and 120 is not clipped. The position is waited for, not read once.
  EXPECT_EQ(run(*engine, scripts::scroll(50, 50, 0, 120)), (json{{"ok", true}}));
  EXPECT_TRUE(page_reaches(*engine, where, json{120, 0}));
  EXPECT_EQ(run(*engine, scripts::scroll(400, 300, 0, 200)), (json{{"ok", true}}));
  EXPECT_TRUE(page_reaches(*engine, where, json{120, 200}));
  EXPECT_EQ(run(*engine, scripts::scroll(400, 300, 0, -50)), (json{{"ok", true}}));
  EXPECT_TRUE(page_reaches(*engine, where, json{120, 150}));
  // The list has scrolled away: the same point is now the page.
  EXPECT_EQ(run(*engine, scripts::scroll(50, 50, 0, 10)), (json{{"ok", true}}));
  // With the page scrolled by 150, the list spans -150 to -50 in the window, so (50, 50) no longer
  // meets it. The window goes from 150 to 160 and the list stays at 120.
  EXPECT_TRUE(page_reaches(*engine, where, json{120, 160}));
}

TEST_F(PageScriptsLiveTest, DrawPressesMovesThroughEverySegmentAndReleases) {
  auto engine = open("/drawing");
  ASSERT_TRUE(engine);
  // 40 px: five moves of 8 px; 16 px: two moves.
  EXPECT_EQ(run(*engine, scripts::draw({{10, 10}, {50, 10}, {50, 26}}, 0)),
            (json{{"ok", true}, {"points", 3}}));
  json expected = {"pointerdown 10,10 0/1", "mousedown 10,10 0/1"};
  // Seven points: five for the first segment and two for the second, each ending exactly on the
  // given corner. A pointer move reports button -1 (no change of button) and a mouse move 0, both
  // with the left button held.
  for (const char* point : {"18,10", "26,10", "34,10", "42,10", "50,10", "50,18", "50,26"}) {
    expected.push_back(std::string("pointermove ") + point + " -1/1");
    expected.push_back(std::string("mousemove ") + point + " 0/1");
  }
  // On release no button is held any more, so buttons drops to 0.
  expected.push_back("pointerup 50,26 0/0");
  expected.push_back("mouseup 50,26 0/0");
  EXPECT_EQ(run(*engine, "strokes"), expected);
  // Capture did nothing during the stroke, and is the browser's own again.
  EXPECT_EQ(run(*engine, "nativeCapture"), json{false});
  // A built-in method prints "[native code]" as its source, so this shows that all three capture
  // methods were put back, not just the one the page calls.
  EXPECT_EQ(run(*engine,
                "['setPointerCapture', 'releasePointerCapture', 'hasPointerCapture'].every("
                "n => Element.prototype[n].toString().includes('[native code]'))"),
            true);

  // A long segment takes at most 24 moves; the right button ends with a
  // context menu.
  run(*engine, "strokes.length = 0");
  EXPECT_EQ(run(*engine, scripts::draw({{0, 100}, {390, 100}}, 2)),
            (json{{"ok", true}, {"points", 2}}));
  const auto strokes = run(*engine, "strokes");
  // Two press events, 24 moves of two events each, then pointerup, mouseup and contextmenu: 53 in
  // all. At 8 px a move, 390 px would take 49 moves, so the cap applies and each step becomes 390
  // / 24 = 16.25 px.
  ASSERT_EQ(strokes.size(), 2u + 2 * 24 + 3);
  EXPECT_EQ(strokes[0], "pointerdown 0,100 2/2");
  EXPECT_EQ(strokes[2], "pointermove 16.25,100 -1/2");
  // Chromium keeps whole pixels of a mouse event, and 0 as a move's button.
  EXPECT_EQ(strokes[3], "mousemove 16,100 0/2");
  EXPECT_EQ(strokes[strokes.size() - 3], "pointerup 390,100 2/0");
  EXPECT_EQ(strokes[strokes.size() - 1], "contextmenu 390,100 2/0");

  EXPECT_EQ(run(*engine, scripts::draw({{10, 10}}, 0)),
            (json{{"ok", false}, {"error", "need at least 2 points"}}));
  // The start point must lie on an element; the valid second point does not help.
  EXPECT_EQ(run(*engine, scripts::draw({{-10, -10}, {10, 10}}, 0)),
            (json{{"ok", false}, {"error", "no element at start"}}));
}

TEST_F(PageScriptsLiveTest, KeyDispatchesTheChordAndItsEffects) {
  auto engine = open("/form");
  ASSERT_TRUE(engine);
  run(*engine, "document.getElementById('t').focus()");
  // A chord as an agent writes it, the key name expected in the answer, and the logged events as
  // "type key code shift ctrl alt meta".
  struct Case {
    const char* spec;
    const char* key;
    std::vector<std::string> events;
  };
  // Shift sets its flag but leaves the key as a lower-case "a". Only the single characters get a
  // `keypress`; F5 and PageDown do not. Modifier names ignore case and have aliases (option is
  // alt, cmd is meta), and the unknown "Hyper" is dropped without an error.
  const Case cases[] = {
      {"shift+a",
       "a",
       {"keydown a KeyA true false false false", "keypress a KeyA true false false false",
        "keyup a KeyA true false false false"}},
      {"F5",
       "F5",
       {"keydown F5 F5 false false false false", "keyup F5 F5 false false false false"}},
      {"Hyper+CTRL+option+cmd+x",
       "x",
       {"keydown x KeyX false true true true", "keypress x KeyX false true true true",
        "keyup x KeyX false true true true"}},
      {"pagedown",
       "PageDown",
       {"keydown PageDown PageDown false false false false",
        "keyup PageDown PageDown false false false false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    run(*engine, "log.length = 0");
    EXPECT_EQ(run(*engine, scripts::key(c.spec)), (json{{"ok", true}, {"key", c.key}}));
    // The input's own events go to this log too, so an exact match also shows that these chords
    // insert no text in the focused field.
    EXPECT_EQ(run(*engine, "log"), json(c.events));
  }
  // Taken before the Enter below, so that the one submit counted afterwards is Enter's. The page
  // cancels the submission itself, which keeps the form in place for the next step.
  EXPECT_EQ(run(*engine, "submits"), 0);
  EXPECT_EQ(run(*engine, scripts::key("Return")), (json{{"ok", true}, {"key", "Enter"}}));
  EXPECT_EQ(run(*engine, "submits"), 1) << "Enter in a form field submits it";

  run(*engine, "log.length = 0");
  EXPECT_EQ(run(*engine, scripts::key("backspace")), (json{{"ok", true}, {"key", "Backspace"}}));
  // The chords left the value at "ab", so one deletion gives "a". Only the last log entry is
  // compared, as the key events are in the log too.
  EXPECT_EQ(run(*engine, "[document.getElementById('t').value, log.at(-1)]"),
            (json{"a", "t input a"}));
}

TEST_F(PageScriptsLiveTest, EvalAndReadsAreCapped) {
  auto engine = open("/long");
  ASSERT_TRUE(engine);
  struct Case {
    std::string code;
    json value;
  };
  // Only a string returned directly is cut, to 40000; a long string inside an object comes back
  // whole, as does the array, whose 50000 elements come from joining 50001 empty slots. A promise
  // is awaited, a trailing line comment does not swallow what follows the code, and text that
  // looks like a placeholder is left alone. Code without a return gives null. A throw becomes an
  // error object with the message, or with the thrown string itself.
  const Case cases[] = {
      {"return 'z'.repeat(50000);", std::string(40000, 'z')},
      {"return {s: 'z'.repeat(50000)};", json{{"s", std::string(50000, 'z')}}},
      {"return Array(50001).join('z').split('');", json(std::vector<std::string>(50000, "z"))},
      {"return new Promise(r => setTimeout(() => r('later'), 10));", "later"},
      {"return 6 * 7 // a trailing comment", 42},
      {"return '__CODE__ /*CURSOR*/';", "__CODE__ /*CURSOR*/"},
      {"document.title = 'set';", nullptr},
      {"throw new Error('bad');", json{{"error", "bad"}}},
      {"throw 'plain';", json{{"error", "plain"}}},
      {"null.x;", json{{"error", "Cannot read properties of null (reading 'x')"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(run(*engine, scripts::eval(c.code)), c.value);
  }
  const auto read = run(*engine, scripts::read());
  EXPECT_EQ(read, (json{{"text", std::string(20000, 'y')}}));
  // The whole page while it is shorter than the cap.
  EXPECT_EQ(run(*engine, scripts::read_html()),
            (json{{"html", run(*engine, "document.documentElement.outerHTML")}}));
  run(*engine, "document.getElementById('p').textContent = 'y'.repeat(70000)");
  // With 70000 letters in the paragraph the markup passes the cap and is cut to exactly 60000. The
  // kept part is plain ASCII, so the byte count of the string equals its characters.
  EXPECT_EQ(run(*engine, scripts::read_html())["html"].get<std::string>().size(), 60000u);
}

}  // namespace
}  // namespace tavolen::app::chromium
