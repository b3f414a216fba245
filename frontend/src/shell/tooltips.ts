// The page's tooltips, drawn by the page instead of the web view: a native
// tooltip cannot be taken down when a menu or a dialog opens over it, and
// lingers there as an empty box. An element's `title` is set aside while the
// pointer is over it (so no native tooltip starts) and comes back when the
// pointer leaves.

export const TOOLTIP_DELAY_MS = 600;
const OVERLAYS = '[role="menu"], [role="dialog"]';
const GAP = 6;
const EDGE = 4;

export interface Tooltips {
  // The tooltip shown, or null.
  shown(): HTMLElement | null;
  dispose(): void;
}

function zoomOf(doc: Document): number {
  const zoom = Number(doc.defaultView?.getComputedStyle(doc.documentElement).zoom);
  return Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
}

export function installTooltips(doc: Document = document): Tooltips {
  const view = doc.defaultView!;
  let owner: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let tip: HTMLElement | null = null;

  const hide = () => {
    clearTimeout(timer);
    timer = undefined;
    tip?.remove();
    tip = null;
  };

  const release = () => {
    hide();
    if (owner !== null) {
      const text = owner.dataset.tip;
      delete owner.dataset.tip;
      if (text !== undefined && !owner.hasAttribute("title")) owner.setAttribute("title", text);
    }
    owner = null;
  };

  const show = () => {
    const text = owner?.dataset.tip;
    if (!owner || !owner.isConnected || !text) return;
    tip = doc.createElement("div");
    tip.className = "tooltip";
    tip.setAttribute("role", "tooltip");
    tip.textContent = text;
    doc.body.append(tip);
    const zoom = zoomOf(doc);
    const box = owner.getBoundingClientRect();
    const width = tip.offsetWidth;
    const height = tip.offsetHeight;
    const viewWidth = view.innerWidth / zoom;
    const viewHeight = view.innerHeight / zoom;
    let top = box.bottom / zoom + GAP;
    if (top + height > viewHeight - EDGE) top = Math.max(EDGE, box.top / zoom - GAP - height);
    const left = Math.max(EDGE, Math.min(box.left / zoom, viewWidth - width - EDGE));
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
  };

  const onOver = (event: Event) => {
    const target = event.target instanceof view.Element ? event.target.closest<HTMLElement>("[title], [data-tip]") : null;
    if (target === owner) return;
    release();
    if (target === null) return;
    const title = target.getAttribute("title");
    if (title !== null) {
      target.dataset.tip = title;
      target.removeAttribute("title");
    }
    owner = target;
    timer = setTimeout(show, TOOLTIP_DELAY_MS);
  };

  const onOut = (event: Event) => {
    const next = (event as MouseEvent).relatedTarget;
    if (owner !== null && next instanceof view.Node && owner.contains(next)) return;
    release();
  };

  // A menu or dialog that opens takes the tooltip down.
  const overlays = new view.MutationObserver((records) => {
    if (owner === null) return;
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node instanceof view.Element && (node.matches(OVERLAYS) || node.querySelector(OVERLAYS) !== null)) return hide();
      }
    }
  });
  overlays.observe(doc.body, { childList: true, subtree: true });

  const passive = { capture: true, passive: true } as const;
  doc.addEventListener("pointerover", onOver, passive);
  doc.addEventListener("pointerout", onOut, passive);
  doc.addEventListener("pointerdown", hide, passive);
  doc.addEventListener("keydown", hide, passive);
  doc.addEventListener("wheel", hide, passive);
  view.addEventListener("blur", release);

  return {
    shown: () => tip,
    dispose: () => {
      release();
      overlays.disconnect();
      doc.removeEventListener("pointerover", onOver, passive);
      doc.removeEventListener("pointerout", onOut, passive);
      doc.removeEventListener("pointerdown", hide, passive);
      doc.removeEventListener("keydown", hide, passive);
      doc.removeEventListener("wheel", hide, passive);
      view.removeEventListener("blur", release);
    },
  };
}
