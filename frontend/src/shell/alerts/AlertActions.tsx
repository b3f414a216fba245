import { ChevronDown, ChevronUp } from "../../ui/lucide";
import { alertAction, type AlertItem } from "../../commands/alerts";
import { useI18n } from "../../i18n";
import { report } from "./hooks";
import { actionLabel, type OpenMenu } from "./model";

// The alert's action buttons, each with its drop-down toggle when it has a menu.
export function AlertActions(props: { alert: AlertItem; open: OpenMenu | null; toggle: (id: string, action: string) => void; style: "banner" | "card" }) {
  const { t } = useI18n();
  const { alert, open } = props;
  if (alert.actions.length === 0) return null;
  const act = (action: string) => report(`alert_action(${action})`, alertAction(alert.id, action));
  const openMenu = open && open.id === alert.id ? alert.menus.find((menu) => menu.action === open.action) : undefined;
  return (
    <div className={`alert-actions alert-actions-${props.style}`}>
      <div className="alert-action-row">
        {alert.actions.map((action) => {
          const menu = alert.menus.find((item) => item.action === action);
          const isOpen = openMenu?.action === action;
          const toggleText = t(isOpen ? "alert.menuClose" : "alert.menuMore");
          return (
            <span key={action} className="alert-action">
              <button type="button" className="alert-button" data-action={action} onClick={() => act(action)}>
                {actionLabel(action, t)}
              </button>
              {menu && (
                <button
                  type="button"
                  className={`alert-menu-toggle${isOpen ? " open" : ""}`}
                  title={toggleText}
                  aria-label={toggleText}
                  aria-expanded={isOpen}
                  onClick={() => props.toggle(alert.id, action)}
                >
                  {isOpen ? <ChevronUp size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
                </button>
              )}
            </span>
          );
        })}
      </div>
      {openMenu && (
        <div className="alert-menu" role="menu">
          {openMenu.options.map((option) => (
            <button key={option} type="button" role="menuitem" className="alert-menu-item" data-action={option} onClick={() => act(option)}>
              {actionLabel(option, t)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
