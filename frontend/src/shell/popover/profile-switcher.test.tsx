// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const state = vi.hoisted(() => ({
  profiles: [] as { id: string; name: string }[],
  pointer: "default" as string,
  created: [] as string[],
  deleteAnswer: { ok: true } as { ok: true } | { error: string },
}));

vi.mock("../../records", () => ({ deviceStore: () => ({ use: () => ({ activeProfile: state.pointer }) }) }));
vi.mock("../../profiles", async (original) => {
  const real = await original<typeof import("../../profiles")>();
  return {
    DEFAULT_PROFILE_ID: real.DEFAULT_PROFILE_ID,
    profileEntries: real.profileEntries,
    shownProfileName: real.shownProfileName,
    profileListStore: () => ({ use: () => ({ version: 1, profiles: state.profiles }) }),
    createProfile: async (name: string) => {
      if (state.profiles.some((p) => p.name.toLowerCase() === name.trim().toLowerCase())) return { error: "duplicate" };
      state.created.push(name.trim());
      return { id: "p-new001" };
    },
    renameProfile: async () => ({ ok: true }),
    deleteProfile: async () => state.deleteAnswer,
  };
});
vi.mock("../../i18n", async (original) => ({
  ...(await original<typeof import("../../i18n")>()),
  useI18n: () => ({ t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key) }),
}));

const { ProfileSwitcher, shownActiveProfile } = await import("./ProfileSwitcher");
// The menu is a lazy chunk: loaded up front, so a click on the chip draws it at once.
await import("./ProfileMenu");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
let container: HTMLElement;

beforeEach(() => {
  state.profiles = [
    { id: "default", name: "Default" },
    { id: "p-work01", name: "Work" },
  ];
  state.pointer = "default";
  state.created = [];
  state.deleteAnswer = { ok: true };
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

async function mount(onSwitch = vi.fn(() => Promise.resolve(true))) {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<ProfileSwitcher onSwitch={onSwitch} />));
  return onSwitch;
}

const click = (selector: string) => act(async () => container.querySelector<HTMLElement>(selector)!.click());

async function type(text: string) {
  const input = container.querySelector<HTMLInputElement>(".profile-form input")!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("profile switcher", () => {
  it.each([
    ["the pointer's profile", "p-work01", "p-work01"],
    ["default for an unknown pointer", "p-gone00", "default"],
  ])("shows %s", (_name, pointer, expected) => {
    expect(shownActiveProfile(state.profiles, pointer)?.id).toBe(expected);
    expect(shownActiveProfile([{ id: "p-only01", name: "Only" }], "x")?.id).toBe("p-only01");
  });

  it("names the default profile with its localized name and switches from a radio item", async () => {
    const onSwitch = await mount();
    const chip = container.querySelector<HTMLElement>("[data-profile-chip]")!;
    expect(chip.title).toBe('profiles.chipTitle {"name":"profiles.defaultName"}');
    await click("[data-profile-chip]");
    expect(container.querySelector('[data-profile="default"]')!.getAttribute("aria-checked")).toBe("true");
    expect(container.querySelector('[data-profile-action="delete"]')).toBeNull();
    await click('[data-profile="p-work01"]');
    expect(onSwitch).toHaveBeenCalledWith("p-work01");
    expect(container.querySelector(".profile-menu")).toBeNull();
  });

  it("refuses a blank or duplicate name and switches to a created profile", async () => {
    const onSwitch = await mount();
    await click("[data-profile-chip]");
    await click('[data-profile-action="new"]');
    await type("   ");
    expect(container.querySelector<HTMLButtonElement>(".profile-form button[type=submit]")!.disabled).toBe(true);
    await type(" work ");
    await click(".profile-form button[type=submit]");
    expect(container.textContent).toContain("profiles.duplicate");
    await type("Home");
    await click(".profile-form button[type=submit]");
    expect(state.created).toEqual(["Home"]);
    expect(onSwitch).toHaveBeenCalledWith("p-new001");
  });

  it("keeps the menu open with the failure text when the data cannot be removed", async () => {
    state.pointer = "p-work01";
    state.deleteAnswer = { error: "busy" };
    await mount();
    await click("[data-profile-chip]");
    await click('[data-profile-action="delete"]');
    expect(container.textContent).toContain('profiles.deleteConfirm {"name":"Work"}');
    await click("[data-profile-confirm-delete]");
    expect(container.textContent).toContain("profiles.deleteFailed");
  });

  it("closes on Escape before any other handler sees it", async () => {
    await mount();
    await click("[data-profile-chip]");
    const later = vi.fn();
    window.addEventListener("keydown", later);
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true })));
    window.removeEventListener("keydown", later);
    expect(container.querySelector(".profile-menu")).toBeNull();
    expect(later).not.toHaveBeenCalled();
  });
});
