// The end-of-phase notification goes through the notification schedule: one
// owner's complete list, merged there with the other owners' and handed to
// the back end, which shows it when it falls due. Boot provides the schedule
// before any view renders.

export interface ScheduledNotification {
  id: string;
  atMs: number;
  title: string;
  body: string;
}

export interface NotificationSchedule {
  setScheduledNotifications(owner: string, items: ScheduledNotification[]): Promise<void>;
}

// Before boot provides the schedule nothing is pushed.
const notProvided: NotificationSchedule = { setScheduledNotifications: () => Promise.resolve() };

let schedule: NotificationSchedule = notProvided;

export const notificationSchedule = (): NotificationSchedule => schedule;

// Set at boot once the notification schedule exists.
export function provideNotificationSchedule(next: NotificationSchedule): void {
  schedule = next;
}

// The id under which a scheduled notification comes back in "notification-fired".
export const scheduledId = (owner: string, id: string): string => `${owner}:${id}`;
