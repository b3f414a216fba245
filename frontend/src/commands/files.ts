import { invoke } from "../host/invoke";

// The file, folder and media commands. Every wrapper passes the back end's error text on unchanged.

export interface FileFilter {
  name: string;
  // Without the dot: "json".
  extensions: string[];
}

export interface ExifSummary {
  camera: string | null;
  lens: string | null;
  // The camera clock's local time, "YYYY-MM-DD HH:MM:SS", no time zone.
  taken: string | null;
  iso: number | null;
  fNumber: number | null;
  exposure: string | null;
  focalMm: number | null;
  gpsLat: number | null;
  gpsLon: number | null;
}

export interface FileStat {
  path: string;
  name: string;
  parent: string;
  isDir: boolean;
  size: number;
  extension: string;
  modifiedMs: number | null;
  createdMs: number | null;
  accessedMs: number | null;
  readOnly: boolean;
  width: number | null;
  height: number | null;
  exif: ExifSummary | null;
}

export interface FileHashes {
  md5: string;
  sha1: string;
  sha256: string;
  sha512: string;
  bytes: number;
  ms: number;
}

export type TextEncoding = "utf8" | "utf16le" | "utf16be" | "other" | "binary";
export type LineEnding = "lf" | "crlf" | "cr" | "mixed" | "none";

export interface TextStats {
  encoding: TextEncoding;
  bom: boolean;
  lines: number | null;
  lineEnding: LineEnding;
  finalNewline: boolean;
  bytesRead: number;
  truncated: boolean;
}

export interface FolderEntry {
  path: string;
  name: string;
  size: number;
  extension: string;
  modifiedMs: number | null;
}

export interface FolderListing {
  folder: string;
  entries: FolderEntry[];
  total: number;
  truncated: boolean;
}

export interface MediaFile {
  path: string;
  name: string;
  size: number;
  ext: string;
}

export interface AppRef {
  name: string;
  bundleId: string | null;
  path: string | null;
}

// The chosen file's path, or null when the user cancelled.
export function pickFile(filters: FileFilter[] | null): Promise<string | null> {
  return invoke<string | null>("pick_file", { filters });
}

// The chosen folder's path, or null when the user cancelled.
export function pickFolder(): Promise<string | null> {
  return invoke<string | null>("pick_folder");
}

export function fileInfo(path: string, readContent = false): Promise<FileStat> {
  return invoke<FileStat>("file_info", { path, readContent });
}

// `owner` names the caller (a widget instance): its newer hash stops its
// earlier one. Without it a hash is never stopped by another.
export function fileHashes(path: string, owner?: string): Promise<FileHashes> {
  return invoke<FileHashes>("file_hashes", owner === undefined ? { path } : { path, owner });
}

export function fileTextStats(path: string): Promise<TextStats> {
  return invoke<TextStats>("file_text_stats", { path });
}

export function listFolder(path: string, extensions: string[] | null, limit: number | null): Promise<FolderListing> {
  return invoke<FolderListing>("list_folder", { path, extensions, limit });
}

export function openDocument(path: string): Promise<void> {
  return invoke<null>("open_document", { path }).then(() => undefined);
}

export function mediaAllowFile(path: string): Promise<MediaFile> {
  return invoke<MediaFile>("media_allow_file", { path });
}

// An installed player of the file's type: its entry's name and id (the id goes back as the AppRef's bundleId).
export interface MediaPlayer {
  name: string;
  bundleId: string;
}

export function mediaPlayers(path: string): Promise<MediaPlayer[]> {
  return invoke<MediaPlayer[]>("media_players", { path });
}

export function mediaOpenWith(app: AppRef, path: string): Promise<void> {
  return invoke<null>("media_open_with", { app, path }).then(() => undefined);
}

// A calendar file as the back end hands it over.
export interface IcsFile {
  path: string;
  name: string;
  text: string;
  // Set, with an empty text, for a file opened from the system that could not be read.
  error?: string;
}

// The files opened before the page asked, oldest first; later ones come as "ics-opened".
export function takePendingIcs(): Promise<IcsFile[]> {
  return invoke<IcsFile[]>("take_pending_ics");
}

export function readIcsFile(path: string): Promise<IcsFile> {
  return invoke<IcsFile>("read_ics_file", { path });
}

// The popover comes up and the file arrives as "ics-opened".
export function openDroppedIcs(path: string): Promise<void> {
  return invoke<null>("open_dropped_ics", { path }).then(() => undefined);
}

export function openIcsInOsCalendar(path: string): Promise<void> {
  return invoke<null>("open_ics_in_os_calendar", { path }).then(() => undefined);
}
