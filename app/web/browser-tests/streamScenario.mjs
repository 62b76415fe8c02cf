// A long answer streaming in, shared by the streaming benchmark and its
// profile: a Markdown answer of `answerChars` arrives in deltas of
// `deltaChars`, one task apart, and the figures are taken once the whole
// answer is shown.

// Opens the conversation and sends the question the answer replies to.
export async function openStreamingTurn(harness, { reducedMotion } = {}) {
  const opened = await harness.openPage("", { reducedMotion });
  const { page } = opened;
  await page.evaluate(() =>
    window.__FAKE__.set("turn/send", { threadId: "T1", turnId: "turn_1", routing: { kind: "continue", evidence: [] } }),
  );
  await page.fill(".composer__input", "Write it all out");
  await page.click("text=Send");
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
  return opened;
}

// Builds the answer in the page, in a task of its own: building 5 MB of text
// is the benchmark's own work, and its task (and the collections it starts)
// must not be counted as the page's.
async function buildAnswer(page, answerChars) {
  return page.evaluate((answerChars) => {
    const block = (n) =>
      `## Part ${n}\n\nA paragraph with **bold** text, a [link](https://example.com/${n}) and \`code\`.\n\n` +
      `- one item\n- another item\n\n\`\`\`js\nconst value = ${n};\n\nconsole.log(value);\n\`\`\`\n\n`;
    const parts = [];
    let length = 0;
    while (length < answerChars) {
      parts.push(block(parts.length));
      length += parts.at(-1).length;
    }
    window.__ANSWER__ = parts.join("");
    return parts.length;
  }, answerChars);
}

// Streams the answer and resolves with the number of deltas, when the whole
// answer was shown (ms after the first delta), the long tasks (over 50 ms)
// the page's main thread ran meanwhile (those that ended before the first
// delta, such as the page's start, are not the answer's), and, once the turn
// has completed, the length and a digest of the settled answer's text.
export async function streamAnswer(page, deltaChars, answerChars) {
  const blocks = await buildAnswer(page, answerChars);
  return page.evaluate(
    ([deltaChars, last]) =>
      new Promise((resolve) => {
        const source = window.__ANSWER__;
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
            const figures = {
              deltas: Math.ceil(source.length / deltaChars),
              startedAt: started,
              shownAfterMs: Math.round(performance.now() - started),
              tasks: tasks.filter((t) => t.start + t.duration > started),
              seen: tasks.length,
            };
            window.__FAKE__.notify("turn/event", {
              turnId: "turn_1",
              threadId: "T1",
              event: {
                kind: "completed",
                usage: { inputTokens: 1, outputTokens: 1, cacheCreationInputTokens: 0, cacheReadInputTokens: 0 },
              },
            });
            settled(figures, 0);
          } else setTimeout(wait, 50);
        };
        // Once the turn has completed and the answer shows settled, a digest
        // of the answer's text tells builds apart that show different text.
        const settled = (figures, polls) => {
          const answer = [...document.querySelectorAll(".msg--assistant")].at(-1);
          const done = answer && !answer.matches(".msg--pending") && !answer.querySelector(".fade-char");
          if (!done && polls < 200) return setTimeout(() => settled(figures, polls + 1), 50);
          const text = answer?.querySelector(".md")?.textContent ?? "";
          crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)).then((digest) =>
            resolve({
              ...figures,
              // The longest task from the completion until the answer settled.
              settleTaskMs: Math.round(Math.max(0, ...tasks.slice(figures.seen).map((t) => t.duration))),
              settledText: done ? text.length : null,
              settledDigest: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""),
            }),
          );
        };
        wait();
      }),
    [deltaChars, blocks],
  );
}
