// The editor benchmark's keystroke measure, shared with its profilers.

// The caret at the end of a paragraph in the middle of the page: the 141st
// in a long document.
export async function placeCaretMidPage(page) {
  await page.evaluate(() => {
    const areas = document.querySelectorAll('.vq-block[data-type="paragraph"] .vq-content');
    const area = areas[Math.min(140, areas.length >> 1)];
    area.scrollIntoView();
    const range = document.createRange();
    range.selectNodeContents(area);
    range.collapse(false);
    document.querySelector(".vq-editor-page").focus();
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
}

// The caret placed as above, then each key timed from its event to the next
// painted frame, the figures gathered in `window.__keys`.
export async function placeCaretAndTimeKeys(page) {
  await placeCaretMidPage(page);
  await page.evaluate(() => {
    window.__keys = [];
    document.addEventListener(
      "keydown",
      (event) => {
        const at = event.timeStamp;
        requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - at)));
      },
      true,
    );
  });
}
