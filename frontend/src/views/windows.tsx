import { windowLabel } from "../lib/window-label";
import { AlertBannerView } from "../shell/alerts/AlertBannerView";
import { AlertCardView } from "../shell/alerts/AlertCardView";
import { AlertOmegaView } from "../shell/alerts/AlertOmegaView";

export function AlertBanner(props: { monitor: number | null }) {
  return <AlertBannerView label={windowLabel()} monitor={props.monitor} />;
}

export function AlarmBlockCard(_props: { monitor: number | null }) {
  return <AlertCardView label={windowLabel()} />;
}

export function AlarmOmegaNotice(_props: { monitor: number | null }) {
  return <AlertOmegaView label={windowLabel()} />;
}

export { RailMenuWindow } from "./rail-menu/RailMenuWindow";
