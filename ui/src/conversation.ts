// A saved conversation as the chat shows it. The back end hands the server's JSON over
// unchanged, so its shape is checked before anything in the log is replaced.
import type { PendingAction } from "./bridge";

export interface SavedMessage {
  role: string;
  content: string;
}

export interface SavedConversation {
  messages: SavedMessage[];
  pending_action: PendingAction | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isMessage = (m: unknown): m is SavedMessage =>
  isRecord(m) && typeof m.role === "string" && typeof m.content === "string";

// An approval card can be drawn from it: a text id, texts (or nothing) where the card shows
// texts, and a list (or nothing) of rows.
function isAction(a: unknown): a is PendingAction {
  if (!isRecord(a) || typeof a.action_id !== "string") return false;
  const texts = ["tool_name", "summary", "title", "details"].every((k) => a[k] == null || typeof a[k] === "string");
  return texts && (a.lines == null || Array.isArray(a.lines));
}

// The conversation, or null when the answer is not an object whose `messages` is a list of
// {role, content} texts with an optional pending action.
export function readConversation(answer: unknown): SavedConversation | null {
  if (!isRecord(answer) || !Array.isArray(answer.messages) || !answer.messages.every(isMessage)) return null;
  const action = answer.pending_action;
  if (action != null && !isAction(action)) return null;
  return { messages: answer.messages, pending_action: action ?? null };
}
