// The settings view's place in the frame; its cards come with their own change.
export function SettingsView() {
  return <div data-view="settings" style={{ flex: 1 }} />;
}
