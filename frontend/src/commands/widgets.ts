import { invoke } from "../host/invoke";

// Commands of the widgets' data. Every wrapper passes the back end's error text on unchanged.

export interface ExportEntry {
  name: string;
  data: unknown;
}

// The widget's store files of the active profile and the named global stores.
export function widgetDataExport(widgetId: string, globalStores: string[]): Promise<ExportEntry[]> {
  return invoke<ExportEntry[]>("widget_data_export", { widgetId, globalStores });
}
