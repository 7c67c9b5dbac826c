// The one module of every window. Order: presence, the character kit, the appearance and the
// characters, the Markdown renderer, then the view the address fragment asks for.
import "./fonts.css";
import "./styles.css";
import { themeFromSamples } from "./appearance/colour";
import { setPreviewLoader, type PreviewFunction } from "./appearance/preview";
import { installCharacterKit, startAppearance } from "./appearance/sync";
import { onEvent } from "./bridge";
import { mountCharacters } from "./character/mount";
import { KelvoGuideContent } from "./guide/content";
import { KelvoGuide } from "./guide/guide";
import { installWebLinks } from "./links";
import { KelvoMarkdown, installCopyCodeHandler } from "./markdown";
import { followPresence, startNativePresenceSync } from "./presence";
import { routeFor } from "./router";
import { KelvoVoicePicker } from "./voice-picker/picker";
import { renderOverlay } from "./views/overlay";
import { renderSplash } from "./views/splash";
import { startMainWindow } from "./views/startup";

followPresence();
installCharacterKit();
// The kit's preview comes from the character editor, loaded on first use.
setPreviewLoader(() => import("./character/editor").then((editor) => editor.createPreview(themeFromSamples) as unknown as PreviewFunction));
startAppearance();
mountCharacters();
window.KelvoMarkdown = KelvoMarkdown;
installCopyCodeHandler();
window.KelvoVoicePicker = KelvoVoicePicker;
window.KelvoGuideContent = KelvoGuideContent;
window.KelvoGuide = KelvoGuide;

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
