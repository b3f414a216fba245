// The end-of-phase notification goes through the alarm subsystem's
// notification schedule: one owner's complete list, merged there with the
// other owners' and handed to the back end. Until that schedule is wired in,
// the widget holds nothing and tells the user the notice is not available.

export interface ScheduledNotification {
  id: string;
  atMs: number;
  title: string;
  body: string;
}

export interface NotificationSchedule {
  available(): boolean;
  setScheduledNotifications(owner: string, items: ScheduledNotification[]): Promise<void>;
}

const unavailable: NotificationSchedule = {
  available: () => false,
  setScheduledNotifications: () => Promise.resolve(),
};

let schedule: NotificationSchedule = unavailable;

export const notificationSchedule = (): NotificationSchedule => schedule;

// Set at boot once the notification schedule exists.
export function provideNotificationSchedule(next: NotificationSchedule): void {
  schedule = next;
}

// The id under which a scheduled notification comes back in "notification-fired".
export const scheduledId = (owner: string, id: string): string => `${owner}:${id}`;
