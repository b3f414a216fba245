import { isEnabled, savedOrder, tabOfWidget, userTabs, widgetsOfTab, type Layout } from "../../widgets/layout";
import { BUILTIN_TABS, builtinTab, DASHBOARD_ICONS, isBuiltinTab, isSpaceName, SPACES, type SpaceName } from "../../widgets/spaces";
import { optionalBool, requireText } from "../../widgets/agent";
import type { AgentAction, WidgetModule } from "../../widgets/types";

// The actions an assistant reaches the panel itself through: the pseudo-widget
// "shell". Texts are English, for the assistant.

export const SHELL_WIDGET_ID = "shell";
export const SHELL_WIDGET_NAME = "Trovane shell";

export type Args = Record<string, unknown>;

// The shell's actions are agent actions like any widget's.
export type ShellAction = AgentAction;

export interface CatalogWidget {
  id: string;
  name: string;
  description?: string;
  tags?: string[];
  version: string;
  // Names and descriptions in the other languages.
  otherNames?: string[];
  otherDescriptions?: string[];
  url?: string;
  sha256?: string;
  signature?: string;
  // The catalog's address; absent for the official one.
  source?: string;
}

export interface ShellActionDeps {
  modules: () => readonly WidgetModule[];
  layout: () => Layout;
  mutateLayout: (change: (layout: Layout) => Layout) => Promise<void>;
  activeSpace: () => unknown;
  setActiveSpace: (space: SpaceName) => Promise<void>;
  dispatch: (event: string, detail: unknown) => void;
  notifications: {
    enabled: () => boolean;
    agentMuted: () => boolean;
    post: (title: string, body: string) => Promise<boolean>;
    permissionGranted: () => Promise<boolean>;
  };
  // The official catalog then the user's, each id once.
  catalog: () => Promise<CatalogWidget[]>;
  installedVersions: () => Promise<Record<string, string>>;
  install: (entry: CatalogWidget) => Promise<{ version: string }>;
  reload: (id: string) => Promise<{ version: string }>;
  isDevBuild: () => Promise<boolean>;
}

// ---- arguments ---------------------------------------------------------------

export const requiredText = (args: Args, name: string): string => requireText(args[name], name);

function optionalText(args: Args, name: string): string | undefined {
  const value = args[name];
  if (value === undefined || value === null) return undefined;
  const text = String(value).trim();
  return text === "" ? undefined : text;
}

export const optionalBoolean = (args: Args, name: string): boolean | undefined => optionalBool(args[name], name) ?? undefined;

export function orderList(args: Args, name: string): string[] {
  const value = args[name];
  if (!Array.isArray(value)) throw new Error(`'${name}' must be an array of strings.`);
  return value.map((item) => String(item).trim()).filter((item) => item !== "");
}

// ---- vocabulary ----------------------------------------------------------------

const ICON_KEYS = Object.keys(DASHBOARD_ICONS);

function activeSpaceOf(deps: ShellActionDeps): SpaceName {
  const saved = deps.activeSpace();
  if (isSpaceName(saved)) return saved;
  const legacy = deps.layout().activeSpace;
  return isSpaceName(legacy) ? legacy : "Personal";
}

function spaceArg(space: string): SpaceName {
  if (!isSpaceName(space)) throw new Error(`Unknown space: ${space}. Available: ${SPACES.join(", ")}.`);
  return space;
}

interface TabRow {
  id: string;
  label: string;
  space: string;
  kind: "builtin" | "user";
}

function tabsOf(layout: Layout, space?: SpaceName): TabRow[] {
  const builtins = BUILTIN_TABS.filter((tab) => space === undefined || tab.space === space).map((tab): TabRow => ({
    id: tab.id,
    label: tab.label,
    space: tab.space,
    kind: "builtin",
  }));
  const users = userTabs(layout)
    .filter((tab) => space === undefined || tab.space === space)
    .map((tab): TabRow => ({ id: tab.name, label: tab.name, space: tab.space, kind: "user" }));
  return [...builtins, ...users];
}

const isTab = (layout: Layout, tab: string) => isBuiltinTab(tab) || userTabs(layout).some((user) => user.name === tab);

// ---- showing a widget ------------------------------------------------------------

function findWidget(deps: ShellActionDeps, id: string): WidgetModule {
  const module = deps.modules().find((m) => m.id === id);
  if (!module) throw new Error(`Unknown widget: ${id}. See trovane_catalog for the ids of this device.`);
  if (!isEnabled(deps.layout(), id)) throw new Error(`Widget "${id}" is disabled: it isn't on any tab. Enable it in Settings first.`);
  return module;
}

// Shows a widget in the panel; deep links use it too.
export function revealWidget(deps: ShellActionDeps, id: string): { widget: string; tab: string } | { error: string } {
  try {
    const module = findWidget(deps, id);
    deps.dispatch("trovane:shell-reveal-widget", id);
    return { widget: id, tab: tabOfWidget(deps.layout(), module) };
  } catch (error) {
    return { error: (error as Error).message };
  }
}

// The catalog widgets not installed, and every available module's id.
export async function installableSummary(deps: Pick<ShellActionDeps, "catalog" | "modules">) {
  const registered = deps.modules().map((m) => m.id);
  const catalog = await deps.catalog();
  return {
    installable: catalog.filter((entry) => !registered.includes(entry.id)).map(({ id, name, version }) => ({ id, name, version })),
    registered,
  };
}

// ---- catalog relevance -------------------------------------------------------------

const normalizeText = (text: string) =>
  text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/\s+/g, " ")
    .trim();

function fieldScore(field: string, query: string, words: string[], weight: number): number {
  const text = normalizeText(field);
  const at = text.indexOf(query);
  if (at >= 0) return weight + Math.max(0, 20 - at / 10);
  if (words.length >= 2) return weight * 0.6 * (words.filter((word) => text.includes(word)).length / words.length);
  return 0;
}

export function catalogRelevance(entry: CatalogWidget, rawQuery: string): number {
  const query = normalizeText(rawQuery);
  if (query === "") return 1;
  const words = query.split(" ").filter((word) => word.length >= 3);
  const scores = [
    fieldScore(entry.name, query, words, 100),
    ...(entry.tags ?? []).map((tag) => fieldScore(tag, query, words, 60)),
    fieldScore(entry.description ?? "", query, words, 30),
    ...(entry.otherNames ?? []).map((name) => fieldScore(name, query, words, 100) * 0.85),
    ...(entry.otherDescriptions ?? []).map((text) => fieldScore(text, query, words, 30) * 0.85),
  ];
  return Math.max(...scores);
}

// The first three numeric fields; what follows "+" or "-" is ignored.
export function isNewerVersion(candidate: string, installed: string): boolean {
  const parts = (version: string) => {
    const fields = version.split(/[+-]/)[0]!.split(".");
    return [0, 1, 2].map((i) => Number.parseInt(fields[i] ?? "0", 10) || 0);
  };
  const a = parts(candidate);
  const b = parts(installed);
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i]! > b[i]!;
  return false;
}

// ---- the actions ---------------------------------------------------------------------

const schema = (properties: Record<string, unknown>, required: string[] = []) => ({ type: "object" as const, properties, required });
const text = (description: string) => ({ type: "string", description });

const MY_DAY = {
  what: "The user's day lives in the to-do widget's persistent list. Yesterday's undone lines are carried over unchanged, lines postponed to a date come back on that date, and nothing is rewritten at midnight.",
  read: "Read the day with the to-do widget's tool operations: 'get' for the list as it stands, 'summary' for what was done, 'changes' for what changed since you last looked.",
  build:
    "Propose numbered lines and add them verbatim once the user agrees. Reminders about a line go through the to-do tool's 'remind'; use alarms only for times not tied to a line.",
  templates:
    "Checklist items with a time become reminders through the checklist tools. Older days may exist as dated sections of the markdown pad: read them as history only.",
  note: "Offer this when it fits the conversation; do not open a session by asking about the user's day.",
};

export function shellActions(deps: ShellActionDeps): ShellAction[] {
  const action = (name: string, description: string, inputSchema: ShellAction["inputSchema"], handler: (args: Args) => unknown): ShellAction => ({
    name,
    description,
    inputSchema,
    handler: async (args) => handler(args ?? {}),
  });

  const catalogRows = async () => {
    const [catalog, installed] = await Promise.all([deps.catalog(), deps.installedVersions()]);
    return catalog.map((entry) => {
      const installedVersion = installed[entry.id] ?? null;
      return {
        entry,
        row: {
          id: entry.id,
          name: entry.name,
          description: entry.description ?? "",
          tags: entry.tags ?? [],
          version: entry.version,
          installed: installedVersion !== null,
          installedVersion,
          updateAvailable: installedVersion !== null && isNewerVersion(entry.version, installedVersion),
          source: entry.source ?? "official",
        },
      };
    });
  };

  return [
    action(
      "shell_notify",
      "Send the user a native notification: it reaches them when they are not looking at this conversation and shows in the system's notification centre even with the Trovane panel hidden. Use it sparingly, and not for timed reminders (those are alarms_add and timer_start). Answers whether it was delivered and, if not, why.",
      schema({ title: text("Short title."), body: text("Optional text under the title.") }, ["title"]),
      async (args) => {
        const title = requiredText(args, "title");
        const body = optionalText(args, "body") ?? "";
        if (!deps.notifications.enabled())
          return { delivered: false, reason: "Notifications are turned off for the whole app (Trovane → Settings → Notificaciones)." };
        if (deps.notifications.agentMuted())
          return { delivered: false, reason: 'The user muted agent notifications specifically (Settings → Notificaciones → "Agente (MCP)").' };
        if (await deps.notifications.post(title, body)) return { delivered: true, title, ...(body !== "" ? { body } : {}) };
        const granted = await deps.notifications.permissionGranted().catch(() => false);
        return {
          delivered: false,
          reason: granted
            ? "The OS refused the notification."
            : "This computer has not granted Trovane permission to post notifications yet — the user has to allow it in the system settings (Trovane → Settings → Notificaciones shows the state).",
        };
      },
    ),
    action(
      "shell_list_spaces",
      "List the five spaces of the panel, which one is active and the tabs each holds (built-in and the user's own, as shell_list_tabs gives them).",
      schema({}),
      () => {
        const active = activeSpaceOf(deps);
        const layout = deps.layout();
        return SPACES.map((name) => ({ name, active: name === active, tabs: tabsOf(layout, name) }));
      },
    ),
    action(
      "shell_list_tabs",
      "List the tabs (built-in and the user's own) with their ids, labels and spaces, optionally of one space, and the active space.",
      schema({ space: text("Only the tabs of this space.") }),
      (args) => {
        const space = optionalText(args, "space");
        // A space that does not exist holds no tabs: an empty list, no error.
        const tabs = space === undefined ? tabsOf(deps.layout()) : isSpaceName(space) ? tabsOf(deps.layout(), space) : [];
        return { activeSpace: activeSpaceOf(deps), tabs };
      },
    ),
    action(
      "shell_switch_space",
      `Show another space. Valid spaces: ${SPACES.join(", ")}.`,
      schema({ space: text("The space's name.") }, ["space"]),
      async (args) => {
        const space = spaceArg(requiredText(args, "space"));
        await deps.setActiveSpace(space);
        return { activeSpace: space, tabs: tabsOf(deps.layout(), space) };
      },
    ),
    action(
      "shell_add_tab",
      `Create a tab of the user's own. Its name must be unique across all spaces (and unlike any built-in tab id). Icon keys: ${ICON_KEYS.join(", ")}. The tab starts empty.`,
      schema({ name: text("The tab's title."), space: text("Defaults to the active space."), icon: text("One of the icon keys; default gauge.") }, ["name"]),
      async (args) => {
        const name = optionalText(args, "name");
        if (name === undefined) throw new Error("Missing 'name' (the tab title).");
        const space = spaceArg(optionalText(args, "space") ?? activeSpaceOf(deps));
        const icon = optionalText(args, "icon") ?? "gauge";
        if (!ICON_KEYS.includes(icon)) throw new Error(`Unknown icon key: ${icon}. Available: ${ICON_KEYS.join(", ")}.`);
        const wanted = name.toLowerCase();
        const layout = deps.layout();
        if (BUILTIN_TABS.some((tab) => tab.id.toLowerCase() === wanted) || userTabs(layout).some((tab) => tab.name.toLowerCase() === wanted))
          throw new Error(`A tab named "${name}" already exists (tab names are unique across all spaces).`);
        await deps.mutateLayout((current) => ({ ...current, userTabs: [...userTabs(current), { name, space, icon }] }));
        return { id: name, label: name, space, icon };
      },
    ),
    action(
      "shell_switch_tab",
      "Show a tab: a built-in tab id, or a user tab's name. When several user tabs share the name, give the space.",
      schema({ tab: text("Tab id or user tab name."), space: text("The space, to tell user tabs apart.") }, ["tab"]),
      async (args) => {
        const tab = requiredText(args, "tab");
        const space = optionalText(args, "space");
        let target = builtinTab(tab)?.space as string | undefined;
        if (target === undefined) {
          const named = userTabs(deps.layout()).filter((user) => user.name === tab);
          if (space !== undefined && named.length > 0) {
            const here = named.find((user) => user.space === space);
            if (!here) throw new Error(`No tab "${tab}" in space "${space}". See shell_list_tabs for valid ids/names/spaces.`);
            target = here.space;
          } else {
            target = named[0]?.space;
          }
        }
        if (target === undefined || !isSpaceName(target)) throw new Error(`Unknown tab: ${tab}. See shell_list_tabs for valid ids/names.`);
        await deps.setActiveSpace(target);
        deps.dispatch("trovane:shell-switch-tab", tab);
        return { space: target, tab };
      },
    ),
    action(
      "shell_reveal_widget",
      "Show a widget: switches to its space and tab and scrolls to it with a highlight. Prefer this over switching the tab.",
      schema({ widget: text("The widget id.") }, ["widget"]),
      (args) => {
        const result = revealWidget(deps, requiredText(args, "widget"));
        if ("error" in result) throw new Error(result.error);
        return result;
      },
    ),
    action(
      "shell_launch_widget",
      "Open a widget in its own always-on-top window, even with the panel hidden, like detaching it in the app.",
      schema({ widget: text("The widget id.") }, ["widget"]),
      (args) => {
        const id = requiredText(args, "widget");
        const module = findWidget(deps, id);
        if (module.multiInstance)
          throw new Error(
            `Widget "${id}" is multi-instance: its dashboards live in user tabs, one window per instance, so there is no single window to launch. Use shell_reveal_widget to show it instead.`,
          );
        if (module.detachable === false)
          throw new Error(`Widget "${id}" opted out of window mode (detachable: false). Use shell_reveal_widget to show it in the panel instead.`);
        deps.dispatch("trovane:shell-launch-widget", id);
        return { widget: id };
      },
    ),
    action(
      "shell_reorder_spaces",
      "Reorder the spaces. Spaces left out keep their place after the listed ones.",
      schema({ order: { type: "array", items: { type: "string" } } }, ["order"]),
      async (args) => {
        const listed = orderList(args, "order").map(spaceArg);
        const order = savedOrder(listed, SPACES);
        await deps.mutateLayout((layout) => ({ ...layout, spaceOrder: order }));
        return { order };
      },
    ),
    action(
      "shell_reorder_tabs",
      "Reorder the built-in tabs of one space. Tabs left out keep their place after the listed ones.",
      schema({ space: text("The space."), order: { type: "array", items: { type: "string" } } }, ["space", "order"]),
      async (args) => {
        const space = spaceArg(requiredText(args, "space"));
        const listed = orderList(args, "order");
        const all = savedOrder(
          deps.layout().tabOrder,
          BUILTIN_TABS.map((tab) => tab.id),
        );
        const own = all.filter((id) => builtinTab(id)?.space === space);
        for (const id of listed) if (!own.includes(id)) throw new Error(`Tab "${id}" is not a built-in tab of space ${space}. Its tabs: ${own.join(", ")}.`);
        const mine = [...new Set(listed), ...own.filter((id) => !listed.includes(id))];
        let next = 0;
        const tabOrder = all.map((id) => (own.includes(id) ? mine[next++]! : id));
        await deps.mutateLayout((layout) => ({ ...layout, tabOrder }));
        return { space, order: mine };
      },
    ),
    action(
      "shell_reorder_widgets",
      "Reorder the widgets of a tab. Widgets left out keep their place after the listed ones.",
      schema({ tab: text("Tab id or user tab name."), order: { type: "array", items: { type: "string" } } }, ["tab", "order"]),
      async (args) => {
        const tab = requiredText(args, "tab");
        const listed = orderList(args, "order");
        const layout = deps.layout();
        if (!isTab(layout, tab)) throw new Error(`Unknown tab: ${tab}. Use a built-in tab id or a user tab name (see shell_list_tabs).`);
        const current = widgetsOfTab(layout, deps.modules(), tab)
          .filter((m) => isEnabled(layout, m.id))
          .map((m) => m.id);
        for (const id of listed)
          if (!current.includes(id)) throw new Error(`Widget "${id}" is not in this tab. Its widgets: ${current.length > 0 ? current.join(", ") : "(none)"}.`);
        const order = [...new Set(listed), ...current.filter((id) => !listed.includes(id))];
        await deps.mutateLayout((value) => ({ ...value, widgetOrder: { ...value.widgetOrder, [tab]: order } }));
        return { tab, order };
      },
    ),
    action(
      "shell_move_widget",
      "Move a widget to another tab. A widget lives in exactly one tab; multi-instance widgets cannot be moved.",
      schema({ widget: text("The widget id."), tab: text("Destination: a built-in tab id or a user tab name.") }, ["widget", "tab"]),
      async (args) => {
        const widget = optionalText(args, "widget");
        const tab = optionalText(args, "tab");
        if (widget === undefined || tab === undefined) throw new Error("Both 'widget' and 'tab' are required.");
        const module = deps.modules().find((m) => m.id === widget);
        if (!module) throw new Error(`Unknown widget: ${widget}.`);
        if (module.multiInstance) throw new Error(`"${widget}" is a multi-instance widget; move its instances from the UI.`);
        if (!isTab(deps.layout(), tab)) throw new Error(`Unknown destination tab: ${tab}. Use a built-in tab id or a user tab name (see shell_list_tabs).`);
        await deps.mutateLayout((layout) => ({ ...layout, moduleOverrides: { ...layout.moduleOverrides, [widget]: tab } }));
        return { widget, tab };
      },
    ),
    action(
      "shell_catalog_list",
      "Read-only: list the widgets of the official and the user's catalogs, best matches first, optionally filtered by text, tag and installed state.",
      schema({ query: text("Words to look for."), tag: text("Only widgets with this tag."), installed: { type: "boolean" } }),
      async (args) => {
        const query = optionalText(args, "query") ?? "";
        const tag = optionalText(args, "tag")?.toLowerCase();
        const installed = optionalBoolean(args, "installed");
        const widgets = (await catalogRows())
          .map(({ entry, row }) => ({ row, score: catalogRelevance(entry, query) }))
          .filter((item) => item.score > 0)
          .sort((a, b) => b.score - a.score)
          .map((item) => item.row)
          .filter((row) => tag === undefined || row.tags.some((t) => t.toLowerCase() === tag))
          .filter((row) => installed === undefined || row.installed === installed);
        return { count: widgets.length, widgets };
      },
    ),
    action(
      "shell_install_widget",
      "Sensitive: downloads and loads code. Installs a catalog widget; only signed, checksum-verified catalog widgets install. Ask the user first.",
      schema({ id: text("The catalog widget's id.") }, ["id"]),
      async (args) => {
        const id = requiredText(args, "id");
        const entry = (await deps.catalog()).find((item) => item.id === id);
        if (!entry) throw new Error(`No catalog widget with id: ${id}. See shell_catalog_list.`);
        const { version } = await deps.install(entry);
        if (version !== entry.version)
          return { installed: id, version, requestedVersion: entry.version, note: "The catalog entry was stale; installed the current version instead." };
        return { installed: id, version };
      },
    ),
    action(
      "shell_reload_widget",
      "Development builds only: re-reads an installed widget's code in every window, without installing anything and without bypassing signature checks.",
      schema({ id: text("The installed widget's id.") }, ["id"]),
      async (args) => {
        const id = requiredText(args, "id");
        if (!(await deps.isDevBuild().catch(() => false)))
          throw new Error(
            "shell_reload_widget solo existe en builds de desarrollo (identifier .dev). En producción, un widget se actualiza por el catálogo (shell_install_widget), que verifica la firma minisign.",
          );
        const { version } = await deps.reload(id);
        return { reloaded: id, version, note: "Reloaded in every open window. A widget open in its own window re-mounts with the new code." };
      },
    ),
    action(
      "my_day",
      "How the user's day is kept and how to read it with the existing tools. Call it first when the user asks about their day; it changes nothing.",
      schema({}),
      () => MY_DAY,
    ),
  ];
}
