import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { openRailMenu, setTrayLaunchRecents, popoverAction, openInstanceWindow, closeInstanceWindow } = await import("./windows");

describe("window wrappers", () => {
  beforeEach(() => invoke.mockReset());

  it("openRailMenu sends the entries as text anchored at the popover's left edge", async () => {
    invoke.mockResolvedValueOnce(7);
    const entries = [{ key: "sort", label: "Ordenar", submenu: [{ key: "name", label: "Nombre" }] }, "separator" as const];
    await expect(openRailMenu(entries, 120, "dark")).resolves.toBe(7);
    const [name, args] = invoke.mock.calls[0] ?? [];
    expect(name).toBe("open_rail_menu");
    expect(args).toEqual({ entries: JSON.stringify(entries), right: 0, top: 120, theme: "dark" });
    expect(JSON.parse(args.entries)).toEqual(entries);
  });

  it("setTrayLaunchRecents sends [id, label] pairs in order", async () => {
    invoke.mockResolvedValueOnce(null);
    await setTrayLaunchRecents([
      { id: "notes", label: "Notas" },
      { id: "timer", label: "Timer" },
    ]);
    expect(invoke).toHaveBeenCalledWith("set_tray_launch_recents", {
      items: [
        ["notes", "Notas"],
        ["timer", "Timer"],
      ],
    });
  });

  it("popoverAction sends a null id when none is given and passes refusals on", async () => {
    invoke.mockResolvedValueOnce(null);
    await expect(popoverAction("start-tour")).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("popover_action", { action: "start-tour", id: null });
    invoke.mockRejectedValueOnce("invalid args `action` for command `popover_action`");
    await expect(popoverAction("goto-widget", "notes")).rejects.toBe("invalid args `action` for command `popover_action`");
  });

  it("the instance window wrappers send the instance key in place of the id and the name", async () => {
    invoke.mockResolvedValue(null);
    await openInstanceWindow({ id: "notes", instance: "a.b c", title: "a.b c", width: 720, height: 620, resizable: true, theme: "dark" });
    expect(invoke).toHaveBeenCalledWith("open_instance_window", {
      key: "notes.a.b%20c",
      title: "a.b c",
      width: 720,
      height: 620,
      resizable: true,
      theme: "dark",
    });
    await closeInstanceWindow("checklists", "Lista 1");
    expect(invoke).toHaveBeenLastCalledWith("close_instance_window", { key: "checklists.Lista%201" });
    invoke.mockRejectedValueOnce("clave de instancia inválida: notes.");
    await expect(openInstanceWindow({ id: "notes", instance: "", title: "", width: 720, height: 620 })).rejects.toBe("clave de instancia inválida: notes.");
  });
});
