// The one module of every window. Order: presence and the characters, the Markdown renderer,
// then the view the address fragment asks for.
import "./fonts.css";
import "./styles.css";
import { onEvent } from "./bridge";
import { mountCharacters } from "./character/mount";
import { installWebLinks } from "./links";
import { KelvoMarkdown, installCopyCodeHandler } from "./markdown";
import { followPresence, startNativePresenceSync } from "./presence";
import { routeFor } from "./router";
import { renderOverlay } from "./views/overlay";
import { renderSplash } from "./views/splash";
import { startMainWindow } from "./views/startup";

followPresence();
mountCharacters();
window.KelvoMarkdown = KelvoMarkdown;
installCopyCodeHandler();

switch (routeFor(location.hash)) {
  case "splash":
    renderSplash();
    break;
  case "overlay":
    renderOverlay();
    break;
  case "main":
    startNativePresenceSync();
    installWebLinks();
    onEvent("session-expired", () => void startMainWindow()).catch(() => undefined);
    void startMainWindow();
    break;
}
