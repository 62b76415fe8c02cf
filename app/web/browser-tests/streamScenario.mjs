// A long answer streaming in, shared by the streaming benchmark and its
// profile: a Markdown answer of `answerChars` arrives in deltas of
// `deltaChars`, one task apart, and the figures are taken once the whole
// answer is shown.

// Opens the conversation and sends the question the answer replies to.
export async function openStreamingTurn(harness) {
  const opened = await harness.openPage("");
  const { page } = opened;
  await page.evaluate(() =>
    window.__FAKE__.set("turn/send", { threadId: "T1", turnId: "turn_1", routing: { kind: "continue", evidence: [] } }),
  );
  await page.fill(".composer__input", "Write it all out");
  await page.click("text=Send");
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
  return opened;
}

// Streams the answer and resolves with the number of deltas, when the whole
// answer was shown (ms after the first delta), and the long tasks (over 50 ms)
// the page's main thread ran meanwhile.
export function streamAnswer(page, deltaChars, answerChars) {
  return page.evaluate(
    ([deltaChars, answerChars]) =>
      new Promise((resolve) => {
        const block = (n) =>
          `## Part ${n}\n\nA paragraph with **bold** text, a [link](https://example.com/${n}) and \`code\`.\n\n` +
          `- one item\n- another item\n\n\`\`\`js\nconst value = ${n};\n\nconsole.log(value);\n\`\`\`\n\n`;
        let source = "";
        let last = 0;
        for (; source.length < answerChars; last++) source += block(last);
        const tasks = [];
        new PerformanceObserver((list) =>
          tasks.push(...list.getEntries().map((e) => ({ start: e.startTime, duration: e.duration }))),
        ).observe({ type: "longtask", buffered: true });
        const started = performance.now();
        let at = 0;
        const next = () => {
          if (at >= source.length) return;
          const delta = source.slice(at, at + deltaChars);
          at += deltaChars;
          window.__FAKE__.notify("turn/event", {
            turnId: "turn_1",
            threadId: "T1",
            event: { kind: "outputTextDelta", itemId: "o1", delta },
          });
          setTimeout(next, 0);
        };
        next();
        const tail = `const value = ${last - 1};`;
        const wait = () => {
          // Only the answer's last part is searched: a search of the whole
          // answer would itself take tens of milliseconds at every poll.
          const md = document.querySelector(".chat__item .msg--assistant .md");
          const scope = md?.querySelector(":scope > .md-part:last-child") ?? md;
          const shown = [...(scope?.querySelectorAll("pre") ?? [])].at(-1)?.textContent ?? "";
          if (at >= source.length && shown.includes(tail)) {
            resolve({
              deltas: Math.ceil(source.length / deltaChars),
              startedAt: started,
              shownAfterMs: Math.round(performance.now() - started),
              tasks,
            });
          } else setTimeout(wait, 50);
        };
        wait();
      }),
    [deltaChars, answerChars],
  );
}
