import { createStore, type StoreHandle } from "../../store";
import { DEFAULT_NOTES, DEFAULT_STICKIES, type NoteData, type StickiesState } from "./model";

let notes: StoreHandle<NoteData> | null = null;
let stickies: StoreHandle<StickiesState> | null = null;

// One handle per store in a window; the deep link note/append writes through it.
export function noteData(): StoreHandle<NoteData> {
  notes ??= createStore<NoteData>("note.data", DEFAULT_NOTES);
  return notes;
}

export function noteStickies(): StoreHandle<StickiesState> {
  stickies ??= createStore<StickiesState>("note.stickies", DEFAULT_STICKIES);
  return stickies;
}
