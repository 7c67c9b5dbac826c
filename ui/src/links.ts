// Main window: web links open in the user's browser through the back end, never in the page.
import { openUrl } from "./bridge";
import { errorText } from "./util";

export function installWebLinks(): void {
  const handle = (event: MouseEvent) => {
    const anchor = (event.target as Element | null)?.closest?.("a");
    const href = anchor?.getAttribute("href") ?? "";
    if (!href.startsWith("http://") && !href.startsWith("https://")) return;
    event.preventDefault();
    const open = event.type === "click" ? event.button === 0 : event.button === 1;
    if (open) openUrl(href).catch((e) => window.alert(errorText(e)));
  };
  document.addEventListener("click", handle);
  document.addEventListener("auxclick", handle);
}
