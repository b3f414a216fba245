// A language table: texts by key, nested by namespace.
export interface TextTable {
  [key: string]: string | TextTable;
}
