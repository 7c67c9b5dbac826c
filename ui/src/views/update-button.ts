// UpdateButton: checks for a new version now and then, and installs it on a click.
import * as api from "../bridge";
import { onEvent } from "../bridge";
import { errorText } from "../util";

export const CHECK_EVERY_MS = 900_000;
export const FOCUS_RECHECK_MS = 600_000;

interface Progress {
  downloaded?: number;
  total?: number | null;
}

// Starts the button's checks and returns its disposer.
export function startUpdateButton(button: HTMLButtonElement): () => void {
  const status = document.createElement("div");
  status.className = "update-status";
  status.setAttribute("role", "status");
  status.setAttribute("aria-live", "polite");
  button.after(status);

  let version: string | null = null;
  let running: Promise<void> | null = null;
  let userAsked = false;
  let lastStart = 0;
  let installing = false;
  let disposed = false;

  const draw = () => {
    if (disposed) return;
    const userCheck = running !== null && userAsked;
    button.disabled = installing || userCheck;
    if (!installing) {
      button.textContent = userCheck
        ? "Checking for updates…"
        : version
          ? `Update available · ${version}`
          : "Check for updates";
    }
    button.classList.toggle("primary", version !== null);
    button.title = version ? "Install the update and restart Kelvo" : "Check for updates";
  };

  const check = async (byUser: boolean): Promise<void> => {
    if (installing || disposed) return;
    if (running) {
      if (byUser) {
        userAsked = true;
        draw();
      }
      return running;
    }
    userAsked = byUser;
    lastStart = Date.now();
    running = (async () => {
      try {
        const found = await api.checkUpdate();
        if (disposed) return;
        version = typeof found === "string" && found !== "" ? found : null;
        status.textContent = version
          ? `Kelvo ${version} is ready. Click Update available to install and restart.`
          : userAsked
            ? "Kelvo is up to date."
            : "";
      } catch {
        if (disposed) return;
        version = null;
        status.textContent = userAsked
          ? "Couldn’t reach the update server. Check your connection and try again."
          : "";
      } finally {
        running = null;
        draw();
      }
    })();
    draw();
    return running;
  };

  const install = async () => {
    installing = true;
    button.disabled = true;
    button.textContent = "Downloading update…";
    status.textContent = "Downloading a verified update. Kelvo will restart when it is ready.";
    try {
      await api.installUpdate();
    } catch (e) {
      if (!disposed) status.textContent = `Update could not be installed. ${errorText(e)} You can try again.`;
    }
    installing = false;
    draw();
  };

  const onClick = () => {
    if (installing || disposed) return;
    if (running || !version) void check(true);
    else void install();
  };
  const onFocus = () => {
    if (Date.now() - lastStart > FOCUS_RECHECK_MS) void check(false);
  };
  const onProgress = (p: Progress) => {
    if (!installing || disposed) return;
    const total = Number(p?.total) || 0;
    button.textContent =
      total > 0
        ? `Updating ${Math.min(100, Math.round((100 * (Number(p?.downloaded) || 0)) / total))}%`
        : "Downloading update…";
  };

  button.addEventListener("click", onClick);
  window.addEventListener("focus", onFocus);
  const timer = setInterval(() => void check(false), CHECK_EVERY_MS);
  let off: (() => void) | null = null;
  onEvent<Progress>("update-progress", onProgress).then(
    (unsubscribe) => (disposed ? unsubscribe() : (off = unsubscribe)),
    () => undefined,
  );
  void check(false);

  return () => {
    if (disposed) return;
    disposed = true;
    clearInterval(timer);
    window.removeEventListener("focus", onFocus);
    button.removeEventListener("click", onClick);
    status.remove();
    off?.();
  };
}
