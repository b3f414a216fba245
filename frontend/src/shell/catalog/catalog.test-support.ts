// A widget entry of a catalog document, as the server sends it.
export const widgetEntry = (id: string, extra: Record<string, unknown> = {}) => ({
  kind: "widget",
  id,
  name: id,
  version: "1.0.0",
  minHostApi: "0.24.0",
  url: `https://x.example/${id}.zip`,
  sha256: "ab",
  sig: "s",
  ...extra,
});
