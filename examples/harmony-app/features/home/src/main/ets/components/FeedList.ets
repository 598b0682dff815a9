import home from 'libhome.so';

@Component
export struct FeedList {
  @State items: number[] = [3, 1, 2];

  build() {
    List() {
      ForEach(this.items, (item: number) => {
        ListItem() {
          Text(`item ${item}, rank ${home.rank(item)}`)
        }
      })
    }
  }
}
