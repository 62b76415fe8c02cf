// Where widgets without a stored place float: over the chat column, below its
// header and above the foot of its message list, where the conversation's
// approval cards appear over the composer, so that no navigation or control
// is covered (the model is told that widgets float over the chat). With the
// chat folded away they float at the window's right edge, below the work
// area's tab bar with its "New tab" and "Split editor". Widgets stack down
// that column; when it is full the next ones start again at its top, shifted
// right a little so that each stays visible.

export interface WidgetHome {
  left: number;
  top: number;
  bottom: number;
}

export const STACK_STEP = 100;
export const CASCADE_STEP = 24;
const MARGIN = 16;
const TITLE_BAR_HEIGHT = 44;
const FALLBACK_WIDTH = 260;
// Room kept below a slot's top for a frame of the default size.
const FRAME_HEIGHT = 150;
// Room kept above the composer for an approval card (its title, "Show
// details" and its Approve and Decline), which comes and goes while the
// widgets stay where they are.
const CARD_AREA = 150;
// The work area's tab bars: one strip, the split panes' strips, or the kinds
// and tabs of nested mode. Room for one strip is kept while none is drawn (on
// the home page), as the work area may open under widgets that stay put.
const WORK_BARS = ".vq-worktabs__bar, .vq-split__strips, .vq-worktabs__nested";
const WORK_BAR_HEIGHT = 39;

// Where the n-th widget of the document lands when it has no place of its own.
export function homeSlot(home: WidgetHome, n: number): { x: number; y: number } {
  const rows = Math.max(1, Math.floor((home.bottom - home.top - FRAME_HEIGHT) / STACK_STEP) + 1);
  return { x: home.left + CASCADE_STEP * Math.floor(n / rows), y: home.top + STACK_STEP * (n % rows) };
}

const visibleBox = (element: Element | null | undefined): DOMRect | null => {
  const rect = element?.getBoundingClientRect();
  return rect && rect.width > 0 && rect.height > 0 ? rect : null;
};

// The chat column as it is drawn now; with the chat folded away, the window's
// right edge below the title bar and the work area's tab bar.
export function measureWidgetHome(): WidgetHome {
  const chat = document.querySelector(".vq-chat");
  const column = chat?.getAttribute("aria-hidden") === "true" ? null : visibleBox(chat);
  if (!column || column.width < FALLBACK_WIDTH / 2) {
    const bars = [...document.querySelectorAll(WORK_BARS)].map(visibleBox);
    const top = Math.max(TITLE_BAR_HEIGHT + WORK_BAR_HEIGHT, ...bars.map((bar) => bar?.bottom ?? 0)) + MARGIN;
    return { left: Math.max(0, window.innerWidth - MARGIN - FALLBACK_WIDTH), top, bottom: window.innerHeight - MARGIN };
  }
  const header = visibleBox(chat?.querySelector(".vq-chat__header"));
  const composer = visibleBox(chat?.querySelector(".composer"));
  return {
    left: column.left + MARGIN,
    top: (header?.bottom ?? column.top) + MARGIN,
    bottom: (composer?.top ?? column.bottom) - CARD_AREA - MARGIN,
  };
}

// The place of the window's top left corner, for tests and pages without a chat.
export const CORNER_HOME: WidgetHome = { left: MARGIN, top: MARGIN, bottom: Number.POSITIVE_INFINITY };
