// What the MainView on screen must undo before another view replaces it.
export const viewCleanups: Array<() => void> = [];

export function runViewCleanups(): void {
  for (const cleanup of viewCleanups.splice(0)) {
    try {
      cleanup();
    } catch {
      // One failing clean-up must not keep the others from running.
    }
  }
}
