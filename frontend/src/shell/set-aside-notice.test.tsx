// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { StoreClient } from "../store/client";
import { FakeHost } from "../store/fake-host.test-support";

const client = new StoreClient(new FakeHost().deps("main"));
vi.mock("../store", () => ({ onStoreSetAside: (listener: (path: string) => boolean) => client.onSetAside(listener) }));
vi.mock("../i18n", async (original) => ({
  ...(await original<typeof import("../i18n")>()),
  useI18n: () => ({ t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key) }),
}));

const { ToastHost } = await import("./toast");
const { StoreSetAsideNotice } = await import("./set-aside-notice");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

describe("store set-aside notice", () => {
  it("tells_once_where_a_damaged_file_went_also_when_it_was_set_aside_before_the_popover_showed", async () => {
    client.noteSetAside("config/tasks.json");
    const container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    await act(async () =>
      root!.render(
        <>
          <ToastHost />
          <StoreSetAsideNotice />
        </>,
      ),
    );
    const toast = () => container.querySelector("[data-toast] span")?.textContent;
    expect(toast()).toBe('app.storeSetAsideToast {"path":"config/tasks.json"}');

    await act(async () => container.querySelector<HTMLButtonElement>("[data-toast] .icon-button")!.click());
    expect(toast()).toBeUndefined();
    await act(async () => client.noteSetAside("config/tasks.json"));
    expect(toast()).toBeUndefined();
    await act(async () => client.noteSetAside("profiles/p-1/notes.json"));
    expect(toast()).toBe('app.storeSetAsideToast {"path":"profiles/p-1/notes.json"}');
  });
});
