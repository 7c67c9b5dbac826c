// What the MainView on screen must undo before another view replaces it.
export const viewCleanups: Array<() => void> = [];

let generation = 0;

// Changes every time the clean-ups run: a view that awaited something can tell that it has
// been replaced meanwhile.
export function viewGeneration(): number {
  return generation;
}

export function runViewCleanups(): void {
  generation += 1;
  for (const cleanup of viewCleanups.splice(0)) {
    try {
      cleanup();
    } catch {
      // One failing clean-up must not keep the others from running.
    }
  }
}
