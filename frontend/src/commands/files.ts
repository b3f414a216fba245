import { invoke } from "../host/invoke";

// The native file pickers. Every wrapper passes the back end's error text on unchanged.

export interface FileFilter {
  name: string;
  // Without the dot: "json".
  extensions: string[];
}

// The chosen file's path, or null when the user cancelled.
export function pickFile(filters: FileFilter[] | null): Promise<string | null> {
  return invoke<string | null>("pick_file", { filters });
}
