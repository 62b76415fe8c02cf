// A faked page clock that tests move by hand, which a loaded machine cannot
// overtake. Playwright's faked clock runs at real speed from its install
// until it is paused, and refuses a pause in its past ("Cannot fast-forward
// to the past"): a pause one second after the page's time read a moment
// before fails whenever the machine takes that second between the calls.
// So the clock is installed at a fixed time and paused an hour later, as
// Playwright's own examples do. Timers due before the pause fire once there.
export const CLOCK_START = Date.parse("2026-01-07T09:00:00Z");
const PAUSED_AT = CLOCK_START + 60 * 60 * 1000;

// Before the page loads.
export const installClock = (page) => page.clock.install({ time: CLOCK_START });

// Once the page is up (or at once, for a page that loads with time standing).
export const pauseClock = (page) => page.clock.pauseAt(PAUSED_AT);
