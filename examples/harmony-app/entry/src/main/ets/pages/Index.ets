import { FeedList } from '@example/home';
import entry from 'libentry.so';

@Entry
@Component
struct Index {
  @State checksum: number = 0;

  build() {
    Column() {
      Text(`checksum ${this.checksum}`)
        .fontSize(20)
        .onClick(() => {
          this.checksum = entry.checksum('harmony');
        })
      FeedList()
    }
    .height('100%')
    .width('100%')
  }
}
