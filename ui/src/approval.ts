// What an approval card shows of a proposed action.
import type { PendingAction } from "./bridge";

const BOILERPLATE = ["To authorize only", "Or use the Approve", "Nothing happens until"];

// The summary's lines worth showing: not empty, not naming the action id, not the server's
// instructions about how to approve.
export function summaryLines(summary: string | null | undefined, actionId: string): string[] {
  return (summary ?? "")
    .split("\n")
    .filter((line) => line.trim() !== "")
    .filter((line) => !(actionId && line.includes(actionId)))
    .filter((line) => !BOILERPLATE.some((start) => line.startsWith(start)));
}

export function approvalTitle(action: PendingAction, lines: string[]): string {
  if (action.title) return action.title;
  if (action.tool_name === "run_on_computer") return "Run a command on your computer";
  const first = lines[0] ?? action.tool_name ?? "";
  return first.replace(/^Approve:?\s*/, "").replace(/_/g, " ");
}

// The answer to an approval says the user turned it down.
export function wasDeclined(result: string | null | undefined): boolean {
  return /user declined|user denied/i.test(result ?? "");
}
