import { onlyMatch, optionalBool, requireText } from "../agent";
import { normalizeScopedRef } from "../agent/refs";
import type { AgentAction } from "../types";
import {
  activeList,
  addLine,
  allTemplates,
  buildList,
  clockOf,
  deleteList,
  editLineText,
  findTemplate,
  insertList,
  linkFromText,
  matchItems,
  matchLists,
  planOf,
  progress,
  removeLine,
  renameList,
  setCheck,
  type Book,
  type Checklist,
  type Line,
  type TemplateSet,
} from "./model";
import { applyReminders, removeReminders, type AlarmCalls, type BookWriter } from "./reminders";

// The checklists' agent actions. Removals take reminders back first and keep
// what they could not take back unless forced.

export interface ChecklistActionDeps {
  store: BookWriter & { load(): Promise<Book> };
  alarms: AlarmCalls;
  now(): number;
  newId(): string;
  // The built-in templates in the interface's language, as the panel offers them.
  templates(): Promise<TemplateSet>;
}

export function lineAnswer(line: Line) {
  const answer: Record<string, unknown> = { id: line.id, kind: line.kind, text: line.text, checked: line.checked };
  if (line.link) answer.remindAt = clockOf(line.link);
  if (line.run) answer.reminderSet = { alarmId: line.run.alarmId, firesAt: line.run.firesAt };
  return answer;
}

export function listAnswer(list: Checklist, book: Book) {
  const answer: Record<string, unknown> = {
    id: list.id,
    name: list.name,
    active: book.activeId === list.id,
    ...progress(list),
    lines: list.lines.map(lineAnswer),
  };
  if (list.taskId !== undefined) answer.taskId = list.taskId;
  return answer;
}

const summary = (list: Checklist, book: Book) => ({ id: list.id, name: list.name, active: book.activeId === list.id, ...progress(list) });

function pickList(book: Book, reference: string): Checklist {
  return onlyMatch(matchLists(book, reference), reference, (one) => one.name, `No checklist matches "${reference}". Call checklist_list to see them.`);
}

function optionalList(book: Book, value: unknown): Checklist {
  const reference = value === undefined || value === null ? "" : String(value).trim();
  if (reference === "") {
    const active = activeList(book);
    if (!active)
      throw new Error("No 'list' given and there is no active checklist. Call checklist_list to see the available lists and pass one by id or name.");
    return active;
  }
  return pickList(book, reference);
}

const requiredList = (book: Book, value: unknown) => pickList(book, requireText(value, "list", { hint: "checklist id or name" }));

function pickItem(list: Checklist, value: unknown): Line {
  const reference = requireText(value, "item", { hint: "item id or text" });
  return onlyMatch(
    matchItems(list, reference),
    reference,
    (one) => one.text,
    `No item in "${list.name}" matches "${reference}". Call checklist_list with that list to see its items.`,
  );
}

const pad = (n: number) => String(n).padStart(2, "0");
const clockAt = (ms: number) => `${pad(new Date(ms).getHours())}:${pad(new Date(ms).getMinutes())}`;

const LIST = { type: "string", description: "Checklist id or name (blank: the active list)." };

export function makeChecklistActions(deps: ChecklistActionDeps): AgentAction[] {
  const load = () => deps.store.load();
  const find = async (id: string) => {
    const book = await load();
    return { book, list: book.lists.find((one) => one.id === id) };
  };
  return [
    {
      name: "checklist_create",
      description:
        'Create a checklist in the Trovane Checklists widget in one call: optionally from a template (see checklist_templates), renamed with \'name\', with extra \'items\' appended (an item starting with "# " becomes a section heading). An item whose text carries a time ("recreo 9:30", "salida 15hs") gets a time chip, which does nothing until the list is applied with checklist_apply. The new list becomes the active one. Returns the list.',
      inputSchema: {
        type: "object",
        properties: {
          name: { type: "string", description: "The list's name." },
          template: { type: "string", description: "Template key; blank list when absent." },
          items: { type: "array", items: { type: "string" }, description: 'Lines to append; "# Heading" makes a section.' },
          taskId: { type: "string", description: 'A task reference like "tasks:<task id>", kept as a label.' },
        },
      },
      handler: async (input) => {
        const [book, templates] = await Promise.all([load(), deps.templates()]);
        const key = input.template === undefined || input.template === null || input.template === "" ? "blank" : String(input.template);
        if (!findTemplate(book, key, templates)) {
          throw new Error(
            `Unknown template "${key}". Available: ${allTemplates(book, templates)
              .map((one) => one.key)
              .join(", ")}. Call checklist_templates for their names.`,
          );
        }
        const items = input.items === undefined || input.items === null ? [] : input.items;
        if (!Array.isArray(items)) throw new Error("'items' must be an array of strings.");
        const texts = items.map((item: unknown, index) => {
          const text = typeof item === "string" ? item.trim() : "";
          if (text === "") throw new Error(`items[${index}] is empty.`);
          return text;
        });
        let taskId: string | undefined;
        if (input.taskId !== undefined && input.taskId !== null && input.taskId !== "") {
          const ref = normalizeScopedRef(input.taskId, "tasks");
          if (ref === null) throw new Error(`'taskId' must be a task reference like "tasks:<task id>" — got ${JSON.stringify(input.taskId)}.`);
          taskId = ref;
        }
        const id = deps.newId();
        const now = deps.now();
        await deps.store.mutate((current) => {
          let next = insertList(current, buildList(current, key, id, now, templates));
          if (typeof input.name === "string") next = renameList(next, id, input.name, now);
          texts.forEach((text, index) => {
            const lineId = `${id}-add-${index}`;
            if (text.startsWith("#")) next = addLine(next, id, "section", text.replace(/^[#\s]+/, ""), lineId, now);
            else next = addLine(next, id, "item", text, lineId, now, linkFromText(text));
          });
          if (taskId !== undefined) next = { ...next, lists: next.lists.map((list) => (list.id === id ? { ...list, taskId } : list)) };
          return next;
        });
        const saved = await find(id);
        if (!saved.list) throw new Error("The checklist was not saved.");
        return listAnswer(saved.list, saved.book);
      },
    },
    {
      name: "checklist_apply",
      description:
        "Apply a checklist of the Trovane Checklists widget: every item with a time becomes a one-shot reminder of the Alarms widget that rings once at that wall-clock time (tomorrow when the time already passed today). This is a deliberate act, so only do it when the user asks. Applying again replaces the reminders set earlier; when the list was already applied today it is refused unless 'confirm' is true. Returns what was created per item.",
      inputSchema: { type: "object", properties: { list: LIST, confirm: { type: "boolean", description: "Needed to apply again on the same day." } } },
      handler: async (input) => {
        const book = await load();
        const list = optionalList(book, input.list);
        const plan = planOf(list, deps.now());
        if (plan.rows.length === 0) {
          throw new Error(
            `No item in "${list.name}" carries a time, so there is nothing to remind about. Items get one from their own text (e.g. "recreo 9:30") or from the bell button in the widget.`,
          );
        }
        if (plan.appliedToday > 0 && optionalBool(input.confirm, "confirm") !== true) {
          const when = plan.lastAppliedAt !== null ? clockAt(plan.lastAppliedAt) : "earlier today";
          throw new Error(
            `"${list.name}" was already applied today (${when}), so ${plan.appliedToday} of its reminders are already set. Tell the user that and call again with confirm: true only if they want those reminders re-scheduled.`,
          );
        }
        const { outcomes, replaced } = await applyReminders(list, plan.rows, deps.alarms, deps.store, deps.now);
        return {
          list: { id: list.id, name: list.name },
          created: outcomes.filter((outcome) => outcome.ok).length,
          replaced,
          reminders: outcomes.map((outcome) => ({
            item: outcome.lineId,
            label: outcome.label,
            time: outcome.time,
            tomorrow: outcome.tomorrow,
            ok: outcome.ok,
            alarmId: outcome.alarmId,
            firesAt: outcome.firesAt,
            error: outcome.error,
          })),
        };
      },
    },
    {
      name: "checklist_undo_apply",
      description:
        "Take back the reminders a checklist of the Trovane Checklists widget set. Best effort: each reminder is reported as removed, as already rung (a one-shot reminder is gone once it rang) or with the error that kept it.",
      inputSchema: { type: "object", properties: { list: LIST } },
      handler: async (input) => {
        const book = await load();
        const list = optionalList(book, input.list);
        if (!list.lines.some((line) => line.run))
          throw new Error(`"${list.name}" has no reminders set right now, so there is nothing to take back. Call checklist_apply first.`);
        const outcomes = await removeReminders(list, deps.alarms, deps.store, deps.now);
        return {
          list: { id: list.id, name: list.name },
          removed: outcomes.filter((outcome) => outcome.removed).length,
          reminders: outcomes.map((outcome) => ({
            item: outcome.lineId,
            label: outcome.label,
            removed: outcome.removed,
            alreadyRang: outcome.alreadyRang,
            error: outcome.error,
          })),
        };
      },
    },
    {
      name: "checklist_templates",
      description: "List the templates of the Trovane Checklists widget (built-in ones first, then the user's), with how many lines and timed items each has.",
      inputSchema: { type: "object", properties: {} },
      handler: async () =>
        allTemplates(await load(), await deps.templates()).map((template) => ({
          key: template.key,
          name: template.name,
          lines: template.lines.length,
          reminders: template.lines.filter((line) => line.link).length,
        })),
    },
    {
      name: "checklist_list",
      description:
        "Without 'list': a summary of every checklist of the Trovane Checklists widget (id, name, active, done, total). With 'list': that checklist in full, with its lines, their times and the reminders set.",
      inputSchema: { type: "object", properties: { list: { type: "string", description: "Checklist id or name." } } },
      handler: async (input) => {
        const book = await load();
        if (input.list === undefined || input.list === null || String(input.list).trim() === "") return book.lists.map((list) => summary(list, book));
        return listAnswer(pickList(book, String(input.list)), book);
      },
    },
    {
      name: "checklist_check_item",
      description:
        "Check (or with checked: false, uncheck) an item of a checklist in the Trovane Checklists widget. 'item' is its id or a unique piece of its text.",
      inputSchema: {
        type: "object",
        properties: { item: { type: "string", description: "Item id or text." }, list: LIST, checked: { type: "boolean", description: "Default true." } },
        required: ["item"],
      },
      handler: async (input) => {
        const book = await load();
        const list = optionalList(book, input.list);
        const item = pickItem(list, input.item);
        const checked = optionalBool(input.checked, "checked") ?? true;
        await deps.store.mutate((current) => setCheck(current, list.id, item.id, checked, deps.now()));
        const saved = await find(list.id);
        const live = saved.list ?? list;
        const line = live.lines.find((one) => one.id === item.id) ?? { ...item, checked };
        return { list: { id: live.id, name: live.name, ...progress(live) }, item: lineAnswer(line) };
      },
    },
    {
      name: "checklist_remove_item",
      description:
        "Delete an item from a checklist of the Trovane Checklists widget. 'list' is required. Its reminder is cancelled first; when that fails the item is kept (it would ring with a label that no longer exists) unless force is true.",
      inputSchema: {
        type: "object",
        properties: {
          item: { type: "string", description: "Item id or text." },
          list: { type: "string", description: "Checklist id or name." },
          force: { type: "boolean" },
        },
        required: ["item", "list"],
      },
      handler: async (input) => {
        const book = await load();
        const list = requiredList(book, input.list);
        const item = pickItem(list, input.item);
        const force = optionalBool(input.force, "force") === true;
        const outcomes = item.run ? await removeReminders(list, deps.alarms, deps.store, deps.now, new Set([item.id])) : [];
        const stuck = outcomes.filter((outcome) => !outcome.removed && !outcome.alreadyRang);
        if (stuck.length > 0 && !force) {
          throw new Error(
            `Kept "${item.text}": its Reminder could not be cancelled (${stuck.map((outcome) => outcome.error).join("; ")}). Deleting it now would leave that Reminder ringing with a label that no longer exists. Retry with force:true if the user wants it gone anyway.`,
          );
        }
        await deps.store.mutate((current) => removeLine(current, list.id, item.id, deps.now()));
        return {
          removed: lineAnswer(item),
          list: { id: list.id, name: list.name },
          reminderCancelled: outcomes.length > 0 && stuck.length === 0,
          reminderStuck: stuck.length > 0,
        };
      },
    },
    {
      name: "checklist_set_item",
      description:
        "Change the text of an item of a checklist in the Trovane Checklists widget. 'list' is required. Refused while the item has a reminder set (what would ring still says the old text); the new text is not searched for a time.",
      inputSchema: {
        type: "object",
        properties: {
          item: { type: "string", description: "Item id or text." },
          text: { type: "string", description: "The new text." },
          list: { type: "string", description: "Checklist id or name." },
        },
        required: ["item", "text", "list"],
      },
      handler: async (input) => {
        const book = await load();
        const list = requiredList(book, input.list);
        const item = pickItem(list, input.item);
        const text = requireText(input.text, "text");
        if (item.run) {
          throw new Error(
            `"${item.text}" has a Reminder set, and its text cannot change while that Reminder exists — what would ring still says the old text. Call checklist_undo_apply on this list first, then set the text and apply again.`,
          );
        }
        if (item.text === text) throw new Error(`"${item.text}" already says exactly that — nothing to change.`);
        await deps.store.mutate((current) => editLineText(current, list.id, item.id, text, deps.now()));
        const saved = (await find(list.id)).list?.lines.find((line) => line.id === item.id);
        if (!saved) throw new Error("The item was deleted while renaming it — nothing was written. Call checklist_list to see the list as it is now.");
        return { updated: lineAnswer(saved), previous: item.text };
      },
    },
    {
      name: "checklist_remove",
      description:
        "Delete a whole checklist of the Trovane Checklists widget — the most destructive action here, so confirm with the user first. 'list' is required. Its reminders are cancelled first; when some cannot be, the list is kept unless force is true. Returns the whole list so it can be re-created; the widget's undo (Ctrl+Z) also reverts it.",
      inputSchema: {
        type: "object",
        properties: { list: { type: "string", description: "Checklist id or name." }, force: { type: "boolean" } },
        required: ["list"],
      },
      handler: async (input) => {
        const book = await load();
        const list = requiredList(book, input.list);
        const force = optionalBool(input.force, "force") === true;
        const outcomes = await removeReminders(list, deps.alarms, deps.store, deps.now);
        const stuck = outcomes.filter((outcome) => !outcome.removed && !outcome.alreadyRang);
        if (stuck.length > 0 && !force) {
          const reasons = stuck.map((outcome) => `"${outcome.label}": ${outcome.error}`).join("; ");
          throw new Error(
            `Kept "${list.name}": ${stuck.length} of its Reminders could not be cancelled (${reasons}). Deleting the list now would leave them ringing with labels that no longer exist. Retry with force:true if the user wants it gone anyway.`,
          );
        }
        await deps.store.mutate((current) => deleteList(current, list.id));
        return {
          removed: listAnswer(list, book),
          remindersCancelled: outcomes.filter((outcome) => outcome.removed || outcome.alreadyRang).length,
          remindersStuck: stuck.map((outcome) => ({ label: outcome.label, error: outcome.error })),
        };
      },
    },
  ];
}
