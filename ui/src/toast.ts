// MainView's toast line: one message at a time, shown for 5 s.
import { byId } from "./util";

let hideTimer: ReturnType<typeof setTimeout> | undefined;

export function showToast(text: string, error = false): void {
  const toast = byId("toast");
  if (!toast) return;
  toast.textContent = text;
  toast.classList.toggle("error", error);
  toast.hidden = false;
  if (hideTimer !== undefined) clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    hideTimer = undefined;
    toast.hidden = true;
  }, 5000);
}

// The toast goes with its view: a hide still waiting is dropped.
export function endToast(): void {
  if (hideTimer !== undefined) clearTimeout(hideTimer);
  hideTimer = undefined;
}
