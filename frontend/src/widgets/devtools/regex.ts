// The regular expression tool's engine: the matches of a pattern, capped,
// and a replacement with its count.
import { fail, messageOf, ok, type Result } from "./result";

export const MAX_MATCHES = 500;

export interface RegexMatch {
  text: string;
  index: number;
  // undefined for a group that did not take part.
  groups: (string | undefined)[];
  named?: Record<string, string | undefined>;
}

export interface RegexMatches {
  matches: RegexMatch[];
  truncated: number;
}

export interface RegexReplaced {
  replaced: string;
  count: number;
}

function compile(pattern: string, flags: string): Result<RegExp> {
  try {
    return ok(new RegExp(pattern, flags.includes("g") ? flags : `${flags}g`));
  } catch (error) {
    return fail(messageOf(error) || "Invalid regular expression.");
  }
}

export function runRegex(pattern: string, flags: string, text: string): Result<RegexMatches> {
  if (pattern === "") return ok({ matches: [], truncated: 0 });
  const compiled = compile(pattern, flags);
  if (!compiled.ok) return compiled;
  const matches: RegexMatch[] = [];
  let truncated = 0;
  for (const found of text.matchAll(compiled.value)) {
    if (matches.length >= MAX_MATCHES) {
      truncated++;
      continue;
    }
    const match: RegexMatch = { text: found[0], index: found.index, groups: found.slice(1) };
    if (found.groups) match.named = { ...found.groups };
    matches.push(match);
  }
  return ok({ matches, truncated });
}

export function replaceRegex(pattern: string, flags: string, text: string, replacement: string): Result<RegexReplaced> {
  if (pattern === "") return ok({ replaced: text, count: 0 });
  const compiled = compile(pattern, flags);
  if (!compiled.ok) return compiled;
  let count = 0;
  for (const _ of text.matchAll(compiled.value)) count++;
  compiled.value.lastIndex = 0;
  return ok({ replaced: text.replace(compiled.value, replacement), count });
}
