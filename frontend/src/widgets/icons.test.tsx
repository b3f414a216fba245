import { renderToStaticMarkup } from "react-dom/server";
import { beforeEach, describe, expect, it, vi } from "vitest";

// A fresh copy of the module each time: the test set-up has loaded the drawings already.
async function freshIcons() {
  vi.resetModules();
  return import("./icons");
}

describe("the registry's lazy icons", () => {
  beforeEach(() => vi.resetModules());

  it("draw an empty box of the asked size until the chunk is here, then lucide's icon", async () => {
    const icons = await freshIcons();
    expect(icons.iconsLoaded()).toBe(false);
    const early = renderToStaticMarkup(<icons.Gauge size={18} className="tab-icon" />);
    expect(early).toContain('width="18"');
    expect(early).toContain('class="lucide tab-icon"');
    expect(early).not.toContain("<path");
    await icons.loadIcons();
    const late = renderToStaticMarkup(<icons.Gauge size={18} className="tab-icon" />);
    expect(late).toMatch(/class="lucide lucide-gauge tab-icon"/);
    expect(late).toContain("<path");
  });

  it("take the drawing's own name once it is here", async () => {
    const icons = await freshIcons();
    const { Gauge, AlertTriangle } = await import("lucide-react");
    expect(icons.Gauge.displayName).toBe("Gauge");
    await icons.loadIcons();
    expect(icons.Gauge.displayName).toBe(Gauge.displayName);
    expect(icons.AlertTriangle.displayName).toBe(AlertTriangle.displayName);
  });
});
