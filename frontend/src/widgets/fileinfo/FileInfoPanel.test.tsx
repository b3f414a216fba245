// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileHashes, FileStat } from "../../commands/files";

// Commands answer when the test says so, so overlapping requests can be ordered.
const fake = vi.hoisted(() => {
  type Pending = { args: unknown[]; resolve: (value: unknown) => void; reject: (error: unknown) => void };
  const calls = { fileInfo: [] as Pending[], fileHashes: [] as Pending[], fileTextStats: [] as Pending[] };
  const call =
    (name: keyof typeof calls) =>
    (...args: unknown[]) =>
      new Promise((resolve, reject) => calls[name].push({ args, resolve, reject }));
  let stored = { version: 1, lastPath: "" };
  return {
    calls,
    commands: { fileInfo: call("fileInfo"), fileHashes: call("fileHashes"), fileTextStats: call("fileTextStats") },
    store: {
      use: () => stored,
      ready: () => true,
      set: async (patch: object) => void (stored = { ...stored, ...patch }),
      reset: (value: { version: number; lastPath: string }) => void (stored = value),
      get: () => stored,
    },
  };
});

vi.mock("../../commands/files", () => fake.commands);
vi.mock("../../commands/config", () => ({ openPath: async () => undefined }));
vi.mock("../../commands/shell", () => ({ openLink: async () => undefined }));
vi.mock("./store", () => ({ fileInfoStore: fake.store, FILEINFO_STORE: "fileinfo.data" }));
vi.mock("../../host", () => ({
  writeText: async () => undefined,
  listen: async () => async () => undefined,
}));
vi.mock("../../host/drag-drop", () => ({ onDragDropEvent: () => () => undefined }));
vi.mock("../../ui", () => ({ EmptyState: ({ title }: { title: string }) => <p>{title}</p> }));
vi.mock("../../i18n", () => ({
  useI18n: () => ({ locale: "en", t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key), tn: (key: string) => key }),
}));

const { default: FileInfoPanel } = await import("./FileInfoPanel");

function stat(path: string): FileStat {
  return {
    path,
    name: path.split("/").pop() ?? path,
    parent: "/data",
    isDir: false,
    size: 1536,
    extension: "txt",
    modifiedMs: 0,
    createdMs: null,
    accessedMs: null,
    readOnly: false,
    width: null,
    height: null,
    exif: null,
  };
}

const digests = (tag: string): FileHashes => ({ md5: `${tag}-md5`, sha1: `${tag}-sha1`, sha256: `${tag}-sha256`, sha512: `${tag}-sha512`, bytes: 1, ms: 0 });

let root: Root;
let host: HTMLDivElement;

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

async function inspect(path: string) {
  const field = host.querySelector<HTMLInputElement>(".fi-path")!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(field, path);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => {
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
}

beforeEach(async () => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  for (const list of Object.values(fake.calls)) list.length = 0;
  fake.store.reset({ version: 1, lastPath: "" });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<FileInfoPanel />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("FileInfoPanel", () => {
  it("keeps the newer inspection when an older answer arrives late", async () => {
    await inspect("/data/first.txt");
    await inspect("/data/second.txt");
    const [first, second] = fake.calls.fileInfo;
    await act(async () => second!.resolve(stat("/data/second.txt")));
    await act(async () => first!.resolve(stat("/data/first.txt")));
    await settle();
    expect(host.querySelector(".fi-name")?.textContent).toBe("second.txt");
    expect(host.textContent).toContain("1.5 KB");
    expect(fake.store.get().lastPath).toBe("/data/second.txt");
  });

  it("never shows the first file's checksums on the second card", async () => {
    await inspect("/data/first.txt");
    await act(async () => fake.calls.fileInfo[0]!.resolve(stat("/data/first.txt")));
    await settle();
    const compute = [...host.querySelectorAll("button")].find((button) => button.textContent === "fileinfo.computeHash")!;
    await act(async () => compute.click());
    expect(fake.calls.fileHashes).toHaveLength(1);
    // The panel names itself, so its newer hash stops this one.
    expect(fake.calls.fileHashes[0]!.args).toEqual(["/data/first.txt", expect.stringMatching(/.+/)]);

    await inspect("/data/second.txt");
    await act(async () => fake.calls.fileInfo[1]!.resolve(stat("/data/second.txt")));
    await act(async () => fake.calls.fileHashes[0]!.resolve(digests("first")));
    await settle();
    expect(host.querySelector(".fi-name")?.textContent).toBe("second.txt");
    expect(host.querySelector(".fi-digest")).toBeNull();
    expect(host.textContent).not.toContain("first-sha256");
  });

  it("shows the back end's error text, and its own text for anything else", async () => {
    await inspect("/data/gone.txt");
    await act(async () => fake.calls.fileInfo[0]!.reject("No existe la ruta: /data/gone.txt"));
    await settle();
    expect(host.querySelector(".fi-error")?.textContent).toBe("No existe la ruta: /data/gone.txt");
    await inspect("/data/odd.txt");
    await act(async () => fake.calls.fileInfo[1]!.reject(new Error("boom")));
    await settle();
    expect(host.querySelector(".fi-error")?.textContent).toBe("fileinfo.error");
  });
});

describe("FileInfoPanel restore", () => {
  it("shows the last file again without opening it", async () => {
    act(() => root.unmount());
    fake.store.reset({ version: 1, lastPath: "/data/last.txt" });
    for (const list of Object.values(fake.calls)) list.length = 0;
    root = createRoot(host);
    await act(async () => root.render(<FileInfoPanel />));
    await settle();
    expect(fake.calls.fileInfo[0]?.args).toEqual(["/data/last.txt", false]);
  });
});
