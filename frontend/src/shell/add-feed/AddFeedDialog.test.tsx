// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HttpResponse } from "../../commands/web";

const { state } = vi.hoisted(() => ({
  state: {
    answers: [] as HttpResponse[],
    sent: [] as { method: string; url: string; headers: [string, string][]; body: string | null }[],
    writes: [] as string[],
    failWrites: 0,
  },
}));

vi.mock("../../commands/web", () => ({
  httpRequest: (method: string, url: string, headers: [string, string][], body: string | null) => {
    state.sent.push({ method, url, headers, body });
    return Promise.resolve(state.answers.shift()!);
  },
}));
vi.mock("../../widgets/metrics/records", () => ({
  metricsStore: () => ({ load: () => Promise.resolve({ kind: "file", location: "" }) }),
  provisionMetricsUrl: (name: string, source: { location: string; token: string | null }) => {
    if (state.failWrites-- > 0) return Promise.reject(new Error("disk full"));
    state.writes.push(`${name} ${source.location} ${source.token}`);
    return Promise.resolve();
  },
}));
vi.mock("../../widgets/news/feed-provision", () => ({ provisionNewsFeed: vi.fn(), replaceNewsFeed: vi.fn() }));
vi.mock("../../widgets/news/records", () => ({ newsConfigStore: vi.fn() }));
vi.mock("../../widgets", () => ({ registry: { find: () => undefined } }));
vi.mock("../../log", () => ({ moduleLogger: () => ({ info: () => undefined, warn: () => undefined, error: () => undefined }), describeError: String }));
vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string) => key }),
}));

const { AddFeedDialog } = await import("./AddFeedDialog");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ok = (body: unknown, status = 200): HttpResponse => ({
  status,
  ok: status < 400,
  statusText: "",
  body: JSON.stringify(body),
  contentType: "application/json",
  elapsedMs: 1,
});
const GRANT = { feedUrl: "https://m.test/feed.json", token: "tok", name: "Pasos" };

let root: ReturnType<typeof createRoot> | null = null;
let container: HTMLDivElement;
const done = vi.fn();

async function open() {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () =>
    root!.render(
      <AddFeedDialog
        request={{ widget: "metrics", name: "", source: { mode: "claim", origin: "https://m.test", claim: "ABCDEFGHIJKLMNOP", urlHint: null } }}
        tabs={[{ name: "Boards", space: "Business" }]}
        instances={[]}
        takenNames={["Pasos"]}
        activeTab="Boards"
        activeSpace="Business"
        widgetDisabled={false}
        enableWidget={() => Promise.resolve()}
        createTab={() => Promise.resolve(true)}
        addInstance={() => Promise.resolve(true)}
        done={done}
        onClose={() => undefined}
      />,
    ),
  );
}
const addButton = () => document.querySelector<HTMLButtonElement>(".add-feed-buttons .button-primary")!;
const press = () => act(async () => addButton().click());

beforeEach(() => {
  state.answers = [];
  state.sent = [];
  state.writes = [];
  state.failWrites = 0;
  done.mockReset();
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

describe("the add-feed dialog's claim exchange", () => {
  it("names the origin before sending and sends nothing until Add", async () => {
    await open();
    expect(document.querySelector("[data-feed-origin]")!.textContent).toBe("https://m.test");
    expect(state.sent).toEqual([]);
  });

  it("retries a failed write without exchanging the code again", async () => {
    state.answers = [ok(GRANT)];
    state.failWrites = 1;
    await open();
    await press();
    expect(document.querySelector("[role=alert]")!.textContent).toBe("addFeed.err.writeFailed");
    expect(addButton().textContent).toContain("addFeed.retry");
    expect(document.body.textContent).toContain("addFeed.cancelAfterExchange");
    await press();
    expect(state.sent).toHaveLength(1);
    expect(state.sent[0]).toMatchObject({ method: "POST", url: "https://m.test/.well-known/trovane-claim", body: '{"code":"ABCDEFGHIJKLMNOP"}' });
    // The answer's name, made unique among the taken ones.
    expect(state.writes).toEqual(["Pasos (2) https://m.test/feed.json tok"]);
    expect(done).toHaveBeenCalledWith("Boards", "Business", "Pasos (2)");
  });

  it("exchanges again after an unreachable source", async () => {
    state.answers = [ok({}, 500), ok(GRANT)];
    await open();
    await press();
    expect(addButton().textContent).toContain("addFeed.retry");
    await press();
    expect(state.sent).toHaveLength(2);
    expect(state.writes).toHaveLength(1);
  });
});

describe("the add-feed dialog's place", () => {
  it("marks the new-tab fields with the icon set's plus", async () => {
    await open();
    const select = document.querySelector<HTMLSelectElement>(".add-feed-field select")!;
    await act(async () => {
      select.value = "";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(document.querySelector("[data-new-tab] svg")).not.toBeNull();
  });
});
