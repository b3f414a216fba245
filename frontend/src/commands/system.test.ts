import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../host/invoke", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { setLocale, telemetrySend } = await import("./system");

describe("system wrappers", () => {
  beforeEach(() => invoke.mockReset());

  it("setLocale swallows a failure so the caller never sees it", async () => {
    invoke.mockRejectedValueOnce("invalid args `locale` for command `set_locale`");
    expect(setLocale("es-AR")).toBeUndefined();
    await Promise.resolve();
    expect(invoke).toHaveBeenCalledWith("set_locale", { locale: "es-AR" });
  });

  it("telemetrySend resolves to nothing and passes the back end's refusal on unchanged", async () => {
    invoke.mockResolvedValueOnce(null);
    await expect(telemetrySend({ day: "2026-12-16" })).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("telemetry_send", { payload: { day: "2026-12-16" } });
    invoke.mockRejectedValueOnce("retryable: telemetry URL not configured");
    await expect(telemetrySend({})).rejects.toBe("retryable: telemetry URL not configured");
  });
});
