import { hasAgentTools, isAgentExposed, type McpLists } from "../menu";
import type { AgentAction, WidgetModule } from "../types";
import { agentActionProblems } from "./args";

// Who offers agent actions: the widgets, through their records' agentActions
// (a widget folder's actions.ts), and pseudo-widgets that are no widget of
// the registry, such as the shell. The assistant lists them in that order.

export interface AgentWidget {
  id: string;
  name: string;
  actions: readonly AgentAction[];
}

export class AgentRegistry {
  private pseudo: AgentWidget[] = [];

  // Refuses a list the assistant could not use; a second registration of an id replaces the first.
  registerPseudoWidget(widget: AgentWidget): () => void {
    const problems = agentActionProblems(widget.actions);
    if (problems.length > 0) throw new Error(`agent actions of "${widget.id}": ${problems.join("; ")}`);
    this.pseudo = [...this.pseudo.filter((w) => w.id !== widget.id), widget];
    return () => {
      this.pseudo = this.pseudo.filter((w) => w !== widget);
    };
  }

  pseudoWidgets(): readonly AgentWidget[] {
    return this.pseudo;
  }
}

// The widgets the settings list for the agent: those offering actions (or
// the hook that brings them) whose stance is not "blocked".
export const agentCapableModules = (modules: readonly WidgetModule[]): WidgetModule[] => modules.filter(hasAgentTools);

// What the assistant is shown: the pseudo-widgets, then the enabled widgets
// with actions that the user has not hidden from it.
export function agentToolSources(
  pseudo: readonly AgentWidget[],
  modules: readonly WidgetModule[],
  disabledModules: readonly string[],
  lists: McpLists,
): AgentWidget[] {
  const widgets = modules
    .filter((m) => (m.agentActions ?? []).length > 0 && !disabledModules.includes(m.id) && isAgentExposed(m, lists))
    .map((m): AgentWidget => ({ id: m.id, name: m.name, actions: m.agentActions! }));
  return [...pseudo, ...widgets];
}
