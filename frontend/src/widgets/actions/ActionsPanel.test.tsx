// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StoreClient } from "../../store/client";
import { FakeHost, settle } from "../../store/fake-host.test-support";
import type { ActionsData, ActionsHistory } from "./model";

const host = new FakeHost();
const client = new StoreClient(host.deps("main"));
const secrets: string[] = [];
const runs: unknown[] = [];

vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({
    t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key),
    tn: (key: string, count: number) => `${key} ${count}`,
  }),
}));
vi.mock("../../store", () => ({ isPrivateSession: () => false, activeProfileId: () => Promise.resolve("default") }));
vi.mock("../../commands/config", () => ({
  secretGet: () => Promise.resolve(null),
  secretSet: (key: string) => Promise.resolve(void secrets.push(`set ${key}`)),
  secretDelete: (key: string) => Promise.resolve(void secrets.push(`delete ${key}`)),
  openPath: () => Promise.resolve(),
}));
vi.mock("../../commands/desktop", () => ({
  runCommand: (req: unknown) => Promise.resolve(void runs.push(req)).then(() => ({ ok: true, code: 0, stdout: "", stderr: "", timed_out: false })),
}));
vi.mock("../../commands/shell", () => ({ openLink: () => Promise.resolve() }));
vi.mock("../../commands/web", () => ({ httpRequest: () => Promise.resolve({ ok: true, status: 200 }) }));
vi.mock("./store", async (original) => {
  const real = await original<typeof import("./store")>();
  const data = client.createStore<ActionsData>("actions", { version: 1, actions: [], allowScripts: false, keepOutput: true });
  const history = client.createStore<ActionsHistory>("actions.history", { version: 1, entries: [] });
  return { ...real, actionsStore: () => data, historyStore: () => history };
});

const { default: ActionsPanel } = await import("./ActionsPanel");
const { actionsStore, historyStore } = await import("./store");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

async function mount(actions: ActionsData): Promise<HTMLElement> {
  await actionsStore().load();
  await actionsStore().set(actions);
  await historyStore().load();
  await historyStore().set({ version: 1, entries: [] });
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<ActionsPanel />));
  await act(settle);
  return container;
}

const SCRIPT = { id: "s1", kind: "script" as const, label: "Build", icon: "terminal", program: "make", args: [], confirm: false };

describe("the actions panel", () => {
  beforeEach(() => {
    secrets.length = 0;
    runs.length = 0;
  });

  it("a script tile with scripts off says so and runs and records nothing", async () => {
    const panel = await mount({ version: 1, actions: [SCRIPT], allowScripts: false, keepOutput: true });
    await act(async () => panel.querySelector<HTMLButtonElement>(".actions-tile-run")!.click());
    await act(settle);
    expect(panel.querySelector("[data-action-status]")!.textContent).toBe("actions.scriptsDisabled");
    expect(runs).toEqual([]);
    expect(panel.querySelector("[data-actions-drawer]")).toBeNull();
  });

  it("a script tile always asks first, even with confirm off", async () => {
    const panel = await mount({ version: 1, actions: [SCRIPT], allowScripts: true, keepOutput: true });
    await act(async () => panel.querySelector<HTMLButtonElement>(".actions-tile-run")!.click());
    expect(panel.querySelector("[data-actions-drawer]")!.textContent).toContain("make");
    expect(runs).toEqual([]);
    await act(async () => panel.querySelector<HTMLButtonElement>("[data-actions-drawer] .button-primary")!.click());
    await act(settle);
    expect(runs).toEqual([{ program: "make", args: [], cwd: null, timeout_ms: null }]);
  });

  it("removing a tile deletes its credential first", async () => {
    const panel = await mount({
      version: 1,
      actions: [{ id: "u1", kind: "url", label: "Docs", icon: "globe", url: "https://example.com" }],
      allowScripts: false,
      keepOutput: true,
    });
    await act(async () => panel.querySelector<HTMLButtonElement>('[aria-label^="actions.removeOne"]')!.click());
    await act(settle);
    expect(secrets).toEqual(["delete actions.u1"]);
    expect(panel.querySelector("[data-action-tile]")).toBeNull();
  });
});
