// What the session makes of the global shortcuts (`shortcut_note`), followed as it changes
// (`shortcut-note`): the desktop answers whenever it does, so a read that answers after a newer
// event is dropped.
import * as api from "./bridge";
import { onEvent, type ShortcutNote } from "./bridge";

export interface ShortcutNotes {
  // The subscription; resolves to the function that ends it.
  subscribed: Promise<() => void>;
  // Reads the note now; `draw` gets it unless an event came meanwhile (null when it fails).
  read: () => Promise<void>;
}

export function followShortcutNotes(draw: (note: ShortcutNote | null) => void): ShortcutNotes {
  let came = 0;
  const subscribed = onEvent<ShortcutNote>("shortcut-note", (n) => {
    ++came;
    draw(n);
  });
  const read = () => {
    const at = came;
    return api.shortcutNote().then(
      (n) => {
        if (at === came) draw(n);
      },
      () => {
        if (at === came) draw(null);
      },
    );
  };
  return { subscribed, read };
}
