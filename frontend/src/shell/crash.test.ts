import { describe, expect, it } from "vitest";
import { BANNER_START, bannerDismiss, bannerOnError, crashCopyText, crashMailto, logTail } from "./crash";

describe("crash copy text", () => {
  const report = { message: "  boom\n", whenMs: 0, duringShutdown: false };

  it("has no date line for an unknown time and ends at the platform with an empty log", () => {
    expect(crashCopyText(report, "")).toBe("boom\n\n---\nLinux");
  });

  it("adds the date and the log tail", () => {
    const text = crashCopyText({ ...report, whenMs: new Date(2026, 0, 2, 3, 4, 5).getTime() }, "a\r\nb\n\n");
    expect(text).toBe("boom\n\n---\nLinux\nOcurrió el 2026-01-02 03:04:05\n\n--- trovane.log (final) ---\na\nb");
  });

  it("keeps the last 200 lines of a 300-line log", () => {
    const log = Array.from({ length: 300 }, (_, i) => `line ${i}`).join("\n");
    const tail = logTail(log).split("\n");
    expect(tail).toHaveLength(200);
    expect(tail[0]).toBe("line 100");
  });

  it("starts at the first whole line within the last 16,000 characters", () => {
    const log = Array.from({ length: 200 }, (_, i) => `${i}:${"x".repeat(99)}`).join("\n");
    const tail = logTail(log);
    expect(tail.length).toBeLessThanOrEqual(16_000);
    expect(tail.split("\n")[0]).toMatch(/^\d+:x{99}$/);
    expect(tail.endsWith(`199:${"x".repeat(99)}`)).toBe(true);
  });

  it("percent-encodes the mail", () => {
    const url = crashMailto("a & b");
    expect(url).toContain("subject=Trovane%20%E2%80%94%20reporte%20de%20crash");
    expect(decodeURIComponent(url.split("body=")[1]!)).toBe("Se cerró inesperadamente. Detalle:\n\na & b");
  });
});

describe("runtime-error banner", () => {
  it("keeps a dismissed message hidden but counts it", () => {
    let state = bannerOnError(BANNER_START, "A");
    state = bannerDismiss(state);
    state = bannerOnError(state, "A");
    expect(state.message).toBeNull();
    state = bannerOnError(state, "B");
    expect(state).toMatchObject({ message: "B", count: 2 });
  });

  it("remembers at most the last 8 dismissed messages", () => {
    let state = BANNER_START;
    for (let i = 0; i < 9; i++) state = bannerDismiss(bannerOnError(state, `m${i}`));
    expect(state.dismissed).toHaveLength(8);
    expect(bannerOnError(state, "m0").message).toBe("m0");
  });
});
