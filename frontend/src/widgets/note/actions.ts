import { requireText } from "../agent";
import type { AgentAction } from "../types";
import { noteDisplayTitle, readNotes, type NoteData } from "./model";
import { noteData } from "./store";

// The quick notes for the assistant: read them, and add lines to one.

const TEXT_LIMIT = 20_000;

function listed(data: NoteData) {
  const visible = data.tabs.filter((tab) => tab.hidden !== true);
  const active = visible.find((tab) => tab.id === data.active) ?? visible[0];
  return {
    active: active?.id ?? null,
    notes: visible.map((tab, index) => ({ id: tab.id, title: noteDisplayTitle(tab, index + 1, "Note"), text: tab.text, color: tab.color ?? null })),
  };
}

// The note's text, trailing white space removed, a line feed, then the text;
// without notes, a new one holding the text.
export function withAppended(data: NoteData, id: string | null, text: string, newId: string): NoteData {
  const visible = data.tabs.filter((tab) => tab.hidden !== true);
  const target = id === null ? (visible.find((tab) => tab.id === data.active) ?? visible[0]) : visible.find((tab) => tab.id === id);
  if (target === undefined) {
    if (id !== null) throw new Error(`No note has the id ${JSON.stringify(id)}: call note_list for the ids.`);
    return { ...data, tabs: [...data.tabs, { id: newId, title: "", text }], active: newId };
  }
  const old = target.text.trimEnd();
  return { ...data, tabs: data.tabs.map((tab) => (tab === target ? { ...tab, text: old === "" ? text : `${old}\n${text}` } : tab)) };
}

export const agentActions: AgentAction[] = [
  {
    name: "note_list",
    description:
      "List the user's Trovane quick notes (the tabs of the Quick Note widget, hidden ones left out). Returns {active, notes: [{id, title, text, color}]}; active is the id of the note the widget shows, or null when there are none.",
    inputSchema: { type: "object", properties: {}, required: [] },
    handler: async () => listed(readNotes(await noteData().load())),
  },
  {
    name: "note_append",
    description:
      "Append text as new line(s) at the end of a Trovane quick note; nothing already written is changed. Without 'id' it goes to the note the widget shows (a new note when there is none); with 'id' (from note_list) to that note. Open sticky notes show the text at once. Returns the notes as note_list does.",
    inputSchema: {
      type: "object",
      properties: {
        text: { type: "string", description: `The text to append (up to ${TEXT_LIMIT} characters). Required, not blank.` },
        id: { type: "string", description: "The note's id from note_list; the shown note when left out." },
      },
      required: ["text"],
    },
    handler: async (input) => {
      const text = requireText(input.text, "text");
      if (text.length > TEXT_LIMIT) throw new Error(`'text' holds ${text.length} characters; at most ${TEXT_LIMIT} are appended at once.`);
      const id = input.id === undefined || input.id === null ? null : String(input.id);
      await noteData().load();
      let next: NoteData = readNotes(noteData().get());
      await noteData().mutate((current) => (next = withAppended(readNotes(current), id, text, crypto.randomUUID().replace(/-/g, "").slice(0, 12))));
      return listed(next);
    },
  },
];
