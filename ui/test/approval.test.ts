import { describe, expect, it } from "vitest";
import { approvalTitle, summaryLines, wasDeclined } from "../src/approval";

const ID = "act_123";

describe("summaryLines", () => {
  it("keeps what matters and drops the instructions", () => {
    const summary = [
      "Approve: send_email",
      "",
      "To: sam@example.com",
      `Action id ${ID}`,
      "To authorize only this action, reply yes.",
      "Or use the Approve button.",
      "Nothing happens until you approve.",
      "   ",
      "Subject: Hello",
    ].join("\n");
    expect(summaryLines(summary, ID)).toEqual(["Approve: send_email", "To: sam@example.com", "Subject: Hello"]);
  });
  it.each([null, undefined, ""])("%j gives no lines", (s) => expect(summaryLines(s, ID)).toEqual([]));
});

describe("approvalTitle", () => {
  it.each<[string, Parameters<typeof approvalTitle>[0], string[], string]>([
    ["its own title", { action_id: ID, title: "Send the email", tool_name: "send_email" }, ["x"], "Send the email"],
    ["a command on this computer", { action_id: ID, tool_name: "run_on_computer" }, ["Approve: run"], "Run a command on your computer"],
    ["the first line without Approve:", { action_id: ID, tool_name: "t" }, ["Approve:  send_email_now"], "send email now"],
    ["the first line without Approve", { action_id: ID, tool_name: "t" }, ["Approve create_event"], "create event"],
    ["the tool name when there is no line", { action_id: ID, tool_name: "create_calendar_event" }, [], "create calendar event"],
  ])("%s", (_, action, lines, title) => expect(approvalTitle(action, lines)).toBe(title));
});

describe("wasDeclined", () => {
  it.each([
    ["The User Declined this.", true],
    ["user denied", true],
    ["Done.", false],
    [null, false],
  ])("%j", (result, declined) => expect(wasDeclined(result)).toBe(declined));
});
