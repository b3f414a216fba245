// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";

const openLink = vi.fn((_url: string): Promise<void> => Promise.resolve());
vi.mock("../../commands/shell", () => ({ openLink: (url: string) => openLink(url) }));
vi.mock("../../commands/files", () => ({ openIcsInOsCalendar: () => Promise.resolve() }));
vi.mock("../../widgets/agent", () => ({ callWidget: () => Promise.resolve(), CallWidgetError: class extends Error {} }));
vi.mock("../../i18n", () => ({ useI18n: () => ({ t: (key: string) => key, tn: (key: string) => key, locale: "en" }) }));

const { IcsImportDialog } = await import("./IcsImportDialog");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
afterEach(async () => {
  openLink.mockClear();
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
