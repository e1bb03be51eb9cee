// Whole percentages, rounded to the nearest with halves up, in integer arithmetic so that
// byte counts of several gigabytes stay exact.
export function wholePercent(received: number, total: number): number {
  return Math.floor((200 * received + total) / (2 * total));
}

// A model download's percentage from one progress event; 0 while the size is unknown.
export function modelPercent(received: number, total: number): number {
  return total > 0 ? wholePercent(received, total) : 0;
}

// The update card's percentage: follows the download's events, keeping the last value
// while the package's size is unknown.
export class InstallProgress {
  private total = 0;
  private received = 0;
  constructor(public percent: number) {}

  started(contentLength: number | null | undefined): void {
    this.total = contentLength ?? 0;
  }

  chunk(length: number): number {
    this.received += length;
    if (this.total > 0) this.percent = wholePercent(this.received, this.total);
    return this.percent;
  }
}
