import { windowLabel } from "../lib/window-label";
import { AlertBannerView } from "../shell/alerts/AlertBannerView";
import { AlertCardView } from "../shell/alerts/AlertCardView";
import { AlertOmegaView } from "../shell/alerts/AlertOmegaView";
import { Placeholder } from "./Placeholder";

// FIXME: stand-ins of the views that arrive with their own features.

export function OverlayView(props: { id: string }) {
  return <Placeholder view="overlay" params={props} />;
}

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
