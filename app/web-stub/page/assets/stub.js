// The shell's own page: shows the core it is linked to and every
// notification the core sends, and tells the shell when it has painted.
const shell = window.__TAVOLEN__;

const state = {
  initialize: null,
  vault: null,
  notifications: [],
  visibility: [document.visibilityState],
  painted: false,
};
window.tavolenPage = state;

const text = (id, value) => {
  document.getElementById(id).textContent = value;
};

document.addEventListener("visibilitychange", () => {
  state.visibility.push(document.visibilityState);
});

async function start() {
  const eventName = await shell.invoke("client_subscribe_notifications");
  await shell.listen(eventName, ({ payload }) => {
    state.notifications.push(payload);
    const item = document.createElement("li");
    item.textContent = JSON.stringify(payload);
    document.getElementById("notifications").append(item);
  });
  try {
    state.initialize = await shell.invoke("app_initialize");
    text("core", `${state.initialize.name} ${state.initialize.version}`);
  } catch (error) {
    state.initialize = { error: String(error) };
    text("core", `initialize failed: ${error}`);
  }
  try {
    state.vault = await shell.invoke("vault_config_get");
    text("vault", state.vault.current);
  } catch (error) {
    text("vault", String(error));
  }
}

start();

// Two animation frames after the first render the page has painted.
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    state.painted = true;
    shell.emit("app-painted").catch(() => {});
  }),
);
