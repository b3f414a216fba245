import { fileHashes, fileInfo, fileTextStats, type FileHashes, type FileStat, type TextStats } from "../../commands/files";
import { requireText } from "../agent/args";
import type { AgentAction } from "../types";
import { compareChecksum, fileTypeBadge, formatBytes } from "./model";

// The widget's agent actions: the same commands as the panel, for an assistant.

export interface FileInfoCommands {
  fileInfo(path: string, readContent: boolean): Promise<FileStat>;
  fileTextStats(path: string): Promise<TextStats>;
  fileHashes(path: string): Promise<FileHashes>;
}

const PATH_PROPERTY = {
  type: "string",
  description: "Absolute path, or one starting with '~' (expanded to the home directory). Required.",
};

export function makeFileInfoActions(commands: FileInfoCommands): AgentAction[] {
  return [
    {
      name: "fileinfo_get",
      description:
        "Inspect a local file or folder and return its filesystem metadata: { path, name, parent, isDir, size, sizeLabel, type, extension, modifiedMs, createdMs, accessedMs, readOnly, width, height, exif, text }. Timestamps are epoch-ms (null when the OS doesn't expose them); width/height are set only for recognised images. `exif` is set only for a JPEG that carries one — note `exif.taken` is the camera clock's local time with NO timezone, and `exif.gpsLat/gpsLon` mean the photo carries the place it was taken. `text` is the encoding + line stats of a text file ({ encoding, bom, lines, lineEnding, finalNewline, truncated }), null for binaries and folders. Does NOT return file CONTENTS. Fails if the path doesn't exist.",
      inputSchema: { type: "object", properties: { path: PATH_PROPERTY }, required: ["path"] },
      handler: async (input: Record<string, unknown>) => {
        const path = requireText(input.path, "path");
        const stat = await commands.fileInfo(path, true);
        let text: TextStats | null = null;
        if (!stat.isDir) {
          try {
            const stats = await commands.fileTextStats(stat.path);
            text = stats.encoding === "binary" ? null : stats;
          } catch {
            text = null;
          }
        }
        return { ...stat, text, sizeLabel: formatBytes(stat.size), type: fileTypeBadge(stat.extension, stat.isDir, "Folder") };
      },
    },
    {
      name: "fileinfo_hash",
      description:
        "Checksum a local file: returns md5, sha1, sha256 and sha512 (lowercase hex) from a SINGLE pass over it, plus { bytes, ms }. Pass `expected` with a checksum you were given (from a download page, a SHA256SUMS line, a colleague) and it also returns { match: true|false, matchedAlgo } — the algorithm is deduced from the length, so you don't need to know which one produced it. Reading the file is the slow part, so a multi-GB file takes seconds; call it when the question is really 'is this the file it claims to be?'. ⚠️ md5 and sha1 are here to READ what already exists (legacy checksums, git objects); a match on either is not a security guarantee.",
      inputSchema: {
        type: "object",
        properties: {
          path: PATH_PROPERTY,
          expected: { type: "string", description: "Optional checksum to compare against. Case-insensitive; a whole 'digest  filename' line works too." },
        },
        required: ["path"],
      },
      handler: async (input: Record<string, unknown>) => {
        const path = requireText(input.path, "path");
        const hashes = await commands.fileHashes(path);
        const expected = input.expected;
        if (typeof expected !== "string" || expected.trim() === "") return hashes;
        const verdict = compareChecksum(expected, hashes);
        const decided = verdict.kind === "match" || verdict.kind === "mismatch";
        const answer: Record<string, unknown> = {
          ...hashes,
          match: verdict.kind === "match" ? true : verdict.kind === "mismatch" ? false : null,
          matchedAlgo: decided ? verdict.algo : null,
        };
        if (verdict.kind === "unknownLength") {
          answer.note = `"${expected.trim()}" is ${verdict.length} hex chars — no algorithm here uses that length.`;
        }
        return answer;
      },
    },
  ];
}

export const fileInfoActions = makeFileInfoActions({ fileInfo, fileTextStats, fileHashes });
