// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";

const openLink = vi.fn((_url: string): Promise<void> => Promise.resolve());
vi.mock("../../commands/shell", () => ({ openLink: (url: string) => openLink(url) }));
vi.mock("../../commands/files", () => ({ openIcsInOsCalendar: () => Promise.resolve() }));
// The other widgets' answers: each call waits for the answer the test gives it.
const widgets = vi.hoisted(() => {
  class CallWidgetError extends Error {
    constructor(readonly kind: string) {
      super(`callWidget: ${kind}`);
    }
  }
  const calls: { target: string; action: string; input: unknown; answer: (outcome: unknown) => void }[] = [];
  return { CallWidgetError, calls };
});
vi.mock("../../widgets/agent", () => ({
  callWidget: (target: string, action: string, input: unknown) =>
    new Promise((resolve, reject) =>
      widgets.calls.push({ target, action, input, answer: (outcome) => (outcome instanceof Error ? reject(outcome) : resolve(outcome)) }),
    ),
  CallWidgetError: widgets.CallWidgetError,
}));
vi.mock("../../i18n", () => ({
  useI18n: () => ({ t: (key: string) => key, tn: (key: string, count: number) => `${key}:${count}`, locale: "en" }),
}));

const { IcsImportDialog } = await import("./IcsImportDialog");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
afterEach(async () => {
  openLink.mockClear();
  widgets.calls.length = 0;
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

const INVITE = [
  "BEGIN:VCALENDAR",
  "BEGIN:VEVENT",
  "UID:a@b",
  "DTSTART:20270105T100000Z",
  "DTEND:20270105T110000Z",
  "SUMMARY:Standup",
  "END:VEVENT",
  "END:VCALENDAR",
].join("\r\n");

it.each([
  // what the opener answers, the alert, the row's note, the button
  ["opens", null, true, "ics.googleAgain"],
  ["fails", "gio: https://calendar.google.com/…: Operation not supported", false, "ics.toGoogle"],
])("Google Calendar that %s", async (_name, failure, opened, button) => {
  openLink.mockImplementation(() => (failure === null ? Promise.resolve() : Promise.reject(failure)));
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<IcsImportDialog file={{ path: "/tmp/invite.ics", name: "invite.ics", text: INVITE }} onClose={() => undefined} />));
  const google = [...document.querySelectorAll<HTMLButtonElement>("button")].find((each) => each.textContent === "ics.toGoogle")!;
  await act(async () => google.click());
  expect(openLink).toHaveBeenCalledTimes(1);
  expect(document.querySelector('[role="alert"]')?.textContent ?? null).toBe(failure);
  expect(document.body.textContent?.includes("ics.googleOpened")).toBe(opened);
  expect(google.textContent).toBe(button);
});

it("shows why a file opened from the system could not be read", async () => {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  const file = { path: "/tmp/big.ics", name: "big.ics", text: "", error: "pesa 1048577 bytes y el techo es 1048576" };
  await act(async () => root!.render(<IcsImportDialog file={file} onClose={() => undefined} />));
  expect(document.querySelector('[role="alert"]')?.textContent).toBe(file.error);
  expect(document.body.textContent?.includes("big.ics")).toBe(true);
  expect(document.body.textContent?.includes("ics.empty")).toBe(false);
});

async function renderDialog(text: string) {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<IcsImportDialog file={{ path: "/tmp/invite.ics", name: "invite.ics", text }} onClose={() => undefined} />));
}

const buttonNamed = (name: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((each) => each.textContent === name);
const answer = (at: number, outcome: unknown) => act(async () => widgets.calls[at]!.answer(outcome));

it("adds an event to the calendar once however often its button is pressed, and again after a failure", async () => {
  await renderDialog(INVITE);
  const local = buttonNamed("ics.toLocal")!;
  await act(async () => local.click());
  await act(async () => local.click());
  expect(widgets.calls.map((call) => call.action)).toEqual(["calendar_add"]);
  await answer(0, new Error("the calendar's store is busy"));
  expect(document.body.textContent).toContain("the calendar's store is busy");

  await act(async () => local.click());
  expect(widgets.calls.map((call) => call.action)).toEqual(["calendar_add", "calendar_add"]);
  await answer(1, { id: "e1" });
  expect(buttonNamed("ics.savedLocal")!.disabled).toBe(true);
  await act(async () => buttonNamed("ics.savedLocal")!.click());
  expect(widgets.calls).toHaveLength(2);
});

it.each([
  // the widget that is off, its kind, the note, whether the calendar entry stands
  ["calendar", "disabled", "ics.localOff", false],
  ["calendar", "not-installed", "ics.localOff", false],
  ["alarms", "disabled", "ics.alarmOff", true],
  ["alarms", "not-installed", "ics.alarmOff", true],
])("tells the user when the %s widget is %s", async (off, kind, note, saved) => {
  await renderDialog(INVITE);
  await act(async () => document.querySelector<HTMLInputElement>('.ics-alarm input[type="checkbox"]')!.click());
  await act(async () => buttonNamed("ics.toLocal")!.click());
  await answer(0, off === "calendar" ? new widgets.CallWidgetError(kind) : { id: "e1" });
  if (off === "alarms") {
    expect(widgets.calls.map((call) => call.action)).toEqual(["calendar_add", "alarms_add"]);
    await answer(1, new widgets.CallWidgetError(kind));
  } else expect(widgets.calls).toHaveLength(1);
  expect([...document.querySelectorAll(".ics-note")].map((each) => each.textContent)).toEqual([note]);
  expect(buttonNamed("ics.savedLocal") !== undefined).toBe(saved);
});

const withMethod = (method: string) => INVITE.replace("BEGIN:VEVENT", `METHOD:${method}\r\nBEGIN:VEVENT`);
const manyEvents = (count: number) =>
  [
    "BEGIN:VCALENDAR",
    ...Array.from({ length: count }, (_, index) => [
      "BEGIN:VEVENT",
      `UID:e${index}@b`,
      `DTSTART:202701${String(index + 1).padStart(2, "0")}T100000Z`,
      `SUMMARY:Event ${index}`,
      "END:VEVENT",
    ]).flat(),
    "END:VCALENDAR",
  ].join("\r\n");

it.each([
  // the file, the hint above the events, the hint of what did not fit, the rows
  ["a cancellation", withMethod("CANCEL"), "ics.methodCancel", null, 1],
  ["a reply", withMethod("REPLY"), "ics.methodReply", null, 1],
  ["an invitation", withMethod("REQUEST"), null, null, 1],
  ["27 events", manyEvents(27), null, "ics.tooMany:2", 25],
  ["25 events", manyEvents(25), null, null, 25],
])("warns about %s", async (_name, text, method, tooMany, rows) => {
  await renderDialog(text);
  expect(document.querySelector(".ics-method")?.textContent?.trim() ?? null).toBe(method);
  expect([...document.querySelectorAll("p.ics-note")].find((each) => each.textContent?.startsWith("ics.tooMany"))?.textContent ?? null).toBe(tooMany);
  expect(document.querySelectorAll(".ics-event")).toHaveLength(rows);
  // The buttons still work on a file that cancels or answers.
  await act(async () => buttonNamed("ics.toLocal")!.click());
  expect(widgets.calls.map((call) => call.action)).toEqual(["calendar_add"]);
});
